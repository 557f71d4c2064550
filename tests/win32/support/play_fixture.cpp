/*
 * Runs play on a detached thread and records what a window would have seen of it. runPlay pumps
 * the messages posted to launcher::startup.window, which must be set beforehand, and reads
 * launcher::shared under its lock into a Seen at every repaint or close request. Around it stand
 * helpers that build manifests, load the demo game, hold a child process and check an install
 * record against file contents.
 */
#include "tests/win32/support/play_fixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "launcher/install/play.h"

namespace playtest {

update::Manifest manifestOf(const Files& files, int version) {
    update::Manifest m;
    m.version = version;
    for (const auto& f : files) m.files[f.first] = entryOf(f.second);
    return m;
}

std::wstring ownFolder() {
    wchar_t buffer[MAX_PATH] = {};
    const std::wstring self(buffer, GetModuleFileNameW(nullptr, buffer, MAX_PATH));
    return self.substr(0, self.rfind(L'\\') + 1);
}

std::string demoGame(const wchar_t* name) {
    return testenv::readWhole(ownFolder() + L"..\\..\\demo\\" + name);
}

// Created on the first call and then reused. PeekMessageW returns only messages for windows of the
// calling thread, so the first call must come from the thread that later pumps.
HWND messageWindow() {
    static HWND w = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    nullptr, nullptr);
    return w;
}

bool Child::start(const std::wstring& exe, std::wstring commandLine) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
        return false;
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    return true;
}

long Child::wait(unsigned long milliseconds) {
    DWORD code = 0;
    if (!process_ || WaitForSingleObject(process_, milliseconds) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process_, &code))
        return -1;
    return static_cast<long>(code);
}

// TerminateProcess does not wait for the end, so up to 30 seconds are given before the handle is
// closed. Clearing process_ makes a later call, such as the destructor's, do nothing.
void Child::end() {
    if (!process_) return;
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, 30000);
    CloseHandle(process_);
    process_ = nullptr;
}

Seen runPlay(const launcher::Row& row, bool console,
             const std::function<void(const std::wstring&)>& onStatus) {
    Seen seen;
    // Shared ownership, because runPlay gives up after 120 seconds and the detached thread may
    // still set the flag after it has returned.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread([finished](launcher::Row r, bool c) {
        launcher::play(std::move(r), c);
        *finished = true;
    }, row, console).detach();

    const auto take = [&](const MSG& m) {
        if (m.message == launcher::repaintMessage) {
            std::wstring text;
            {
                auto s = launcher::shared.lock();
                text = s->status;
                seen.progress.push_back(s->progress);
                seen.frames.emplace_back(text, s->progress);
                if (!s->transferText.empty() &&
                    (seen.transfers.empty() || seen.transfers.back() != s->transferText))
                    seen.transfers.push_back(s->transferText);
                const bool ending = text.compare(0, 8, L"Échec : ") == 0 ||
                                    (text.size() > 11 && text.compare(text.size() - 11, 11, L" a démarré.") == 0);
                if (ending && s->busy) seen.busyWithEnding = true;
            }
            // Only a repeat of the text just before is dropped; one that returns after another is
            // listed again. The lock is already released here, so onStatus can take it.
            if (seen.statuses.empty() || seen.statuses.back() != text) {
                seen.statuses.push_back(text);
                if (onStatus) onStatus(text);
            }
        } else if (m.message == launcher::closeMessage) {
            auto s = launcher::shared.lock();
            seen.closed = true;
            seen.busyAtClose = s->busy;
        }
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    MSG m;
    // The 10 ms limit on the wait lets the loop notice the flag, which posts no message. The drain
    // after the loop takes what the worker posted just before setting it.
    while (!*finished && std::chrono::steady_clock::now() < end) {
        while (PeekMessageW(&m, launcher::startup.window, 0, 0, PM_REMOVE)) take(m);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_POSTMESSAGE);
    }
    while (PeekMessageW(&m, launcher::startup.window, 0, 0, PM_REMOVE)) take(m);
    seen.finished = *finished;
    EXPECT_TRUE(seen.finished) << "play did not end";
    EXPECT_FALSE(seen.busyWithEnding) << "busy was still set when the worker's last status showed";
    auto s = launcher::shared.lock();
    seen.finalStatus = s->status;
    seen.busyAtEnd = s->busy;
    return seen;
}

// Indexes 50, 101 and so on become slashes. A path may not end in one, so n = 51 gives a single
// component of 51 letters ending in z. n must be at least 1.
std::string pathOfLength(std::size_t n) {
    std::string p;
    while (p.size() < n) p += (p.size() % 51 == 50) ? '/' : static_cast<char>('a' + p.size() % 26);
    if (p.back() == '/') p.back() = 'z';
    return p;
}

bool anyContains(const std::vector<std::wstring>& texts, const std::wstring& part) {
    for (const auto& t : texts)
        if (t.find(part) != std::wstring::npos) return true;
    return false;
}

// An entry that `s` lacks or gives differently still has its content checked, but is not counted:
// three recorded files, one of them changed in `s`, return 2.
int recordedAsServer(const std::string& recordText, const update::Manifest& s,
                     const std::function<std::string(const std::string&)>& content) {
    update::Manifest recorded;
    EXPECT_TRUE(update::parse(recordText, recorded));
    int same = 0;
    for (const auto& entry : recorded.files) {
        EXPECT_EQ(testenv::sha256Hex(content(entry.first)), entry.second.sha256)
            << entry.first << " is not what the record says";
        const auto wanted = s.files.find(entry.first);
        if (wanted != s.files.end() && wanted->second == entry.second) ++same;
    }
    return same;
}

}  // namespace playtest
