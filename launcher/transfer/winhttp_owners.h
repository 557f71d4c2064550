// The owner of one WinHTTP handle (a session, a connection or a request): it
// closes what it holds on every way out, is not copyable, and can be moved.
// Any thread.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <utility>

namespace launcher {

class InternetHandle {
public:
    explicit InternetHandle(HINTERNET h = nullptr) : h_(h) {}
    ~InternetHandle() { close(); }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    InternetHandle(InternetHandle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
    InternetHandle& operator=(InternetHandle&& o) noexcept {
        if (this != &o) {
            close();
            h_ = std::exchange(o.h_, nullptr);
        }
        return *this;
    }
    HINTERNET get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }
    void close() {
        if (h_) WinHttpCloseHandle(h_);
        h_ = nullptr;
    }

private:
    HINTERNET h_;
};

}  // namespace launcher
