#include "launcher/transfer/http.h"

#include <windows.h>
#include <winhttp.h>

#include <cwctype>
#include <utility>
#include <vector>

#include "launcher/core/text.h"
#include "update/protocol.h"

namespace launcher {

namespace {

constexpr DWORD pieceSize = 65536;

// Owner of one WinHTTP handle.
class InternetHandle {
public:
    explicit InternetHandle(HINTERNET h = nullptr) : h_(h) {}
    ~InternetHandle() {
        if (h_) WinHttpCloseHandle(h_);
    }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    HINTERNET get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

private:
    HINTERNET h_;
};

// True for the hosts a plain-HTTP fetch may reach: localhost, 127.0.0.0/8, ::1.
bool isLoopback(std::wstring host) {
    for (auto& c : host) c = static_cast<wchar_t>(std::towlower(c));
    if (host == L"localhost" || host == L"[::1]" || host == L"::1") return true;
    // Four dotted decimal numbers of at most 255, the first 127.
    int parts = 0;
    std::size_t i = 0;
    std::wstring first;
    while (i <= host.size()) {
        std::size_t end = host.find(L'.', i);
        if (end == std::wstring::npos) end = host.size();
        const std::wstring part = host.substr(i, end - i);
        if (part.empty() || part.size() > 3) return false;
        for (wchar_t c : part)
            if (c < L'0' || c > L'9') return false;
        if (std::stoi(part) > 255) return false;
        if (parts == 0) first = part;
        ++parts;
        i = end + 1;
    }
    return parts == 4 && std::stoi(first) == 127;
}

std::string unreachable(const std::string& url, DWORD code) {
    return "impossible de joindre " + url + " (erreur " + std::to_string(code) + ")";
}

// The announced body length, when the answer carries one.
bool contentLength(HINTERNET request, unsigned long long& length) {
    wchar_t text[32] = {};
    DWORD size = sizeof text;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                             text, &size, WINHTTP_NO_HEADER_INDEX))
        return false;
    length = 0;
    bool any = false;
    for (const wchar_t* p = text; *p; ++p) {
        if (*p < L'0' || *p > L'9') return false;
        length = length * 10 + static_cast<unsigned long long>(*p - L'0');
        any = true;
    }
    return any;
}

// httpGet, telling in `whole` whether the body's end was shown.
bool get(const std::string& url, const std::function<bool(char const*, unsigned long long)>& chunk,
         std::string& error, bool& whole) {
    whole = false;
    const std::wstring wide = widen(url);
    wchar_t host[256] = {};
    wchar_t path[2048] = {};
    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    parts.dwHostNameLength = 256;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = 2048;
    if (!WinHttpCrackUrl(wide.c_str(), 0, 0, &parts)) {
        error = "adresse invalide " + url;
        return false;
    }
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    // The launcher runs what it downloads, and the digests that check it come
    // from the same server: only TLS authenticates that server.
    if (!secure && !isLoopback(host)) {
        error = "adresse non sécurisée " + url;
        return false;
    }

    InternetHandle session(WinHttpOpen(L"sylvaran-launcher", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                       WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) {
        error = unreachable(url, GetLastError());
        return false;
    }
    InternetHandle connection(WinHttpConnect(session.get(), host, parts.nPort, 0));
    if (!connection) {
        error = unreachable(url, GetLastError());
        return false;
    }
    InternetHandle request(WinHttpOpenRequest(connection.get(), L"GET", path, nullptr,
                                              WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                              secure ? WINHTTP_FLAG_SECURE : 0));
    if (!request) {
        error = unreachable(url, GetLastError());
        return false;
    }
    // A redirect could lead a plain fetch from loopback to any host; the
    // 3xx answer itself then fails below. HTTPS keeps WinHTTP's policy, which
    // never follows a redirect to plain HTTP.
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    if (!secure &&
        !WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never)) {
        error = unreachable(url, GetLastError());
        return false;
    }
    if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                            WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request.get(), nullptr)) {
        error = unreachable(url, GetLastError());
        return false;
    }

    DWORD statusCode = 0;
    DWORD statusSize = sizeof statusCode;
    WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &statusCode, &statusSize,
                        WINHTTP_NO_HEADER_INDEX);
    if (statusCode != 200) {
        error = url + " a répondu " + std::to_string(statusCode);
        return false;
    }

    // A body shorter than announced is a cut body: otherwise a cut manifest
    // would pass as a complete one.
    unsigned long long announced = 0;
    const bool hasLength = contentLength(request.get(), announced);
    unsigned long long received = 0;

    std::vector<char> buffer(pieceSize, 0);
    for (;;) {
        DWORD count = 0;
        if (!WinHttpReadData(request.get(), buffer.data(), pieceSize, &count)) {
            error = "téléchargement de " + url + " coupé";
            return false;
        }
        if (count == 0) break;
        received += count;
        if (!chunk(buffer.data(), count)) {
            error = "téléchargement de " + url + " arrêté";
            return false;
        }
    }
    if (hasLength && received < announced) {
        error = "téléchargement de " + url + " coupé";
        return false;
    }
    whole = hasLength;
    return true;
}

}  // namespace

bool httpGet(const std::string& url,
             const std::function<bool(char const*, unsigned long long)>& chunk,
             std::string& error) {
    bool whole = false;
    return get(url, chunk, error, whole);
}

bool httpText(const std::string& url, std::string& body, std::string& error, bool& whole) {
    body.clear();
    return get(
        url,
        [&body](char const* data, unsigned long long n) {
            body.append(data, static_cast<std::size_t>(n));
            return body.size() <= update::textLimit;
        },
        error, whole);
}

bool httpText(const std::string& url, std::string& body, std::string& error) {
    bool whole = false;
    return httpText(url, body, error, whole);
}

}  // namespace launcher
