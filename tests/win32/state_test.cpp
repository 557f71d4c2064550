// The shared state: what a launcher starts with, and setStatus posting a
// repaint request to the window from any thread.
#include "launcher/core/state.h"

#include <gtest/gtest.h>

#include <thread>

#include "launcher/window/input.h"
#include "tests/win32/support/test_env.h"

namespace {

// A message-only window, standing in for the launcher's window.
class MessageWindow {
public:
    MessageWindow() {
        hwnd_ = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    }
    ~MessageWindow() {
        if (hwnd_) DestroyWindow(hwnd_);
    }
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;
    HWND get() const { return hwnd_; }

    // Takes the next posted message in [first, last], waiting a bounded time.
    bool take(UINT first, UINT last, MSG& msg) const {
        return testenv::waitFor(
            [&] { return PeekMessageW(&msg, hwnd_, first, last, PM_REMOVE) != 0; },
            std::chrono::seconds(5));
    }

private:
    HWND hwnd_ = nullptr;
};

}  // namespace

// The state a launcher starts with is that of a load under way: the first
// list's loader runs at once, and Ctrl+R, pressed before that list arrives,
// must not start a second one. Runs first in this binary, before any test
// changes the state.
TEST(State, ALauncherThatHasJustStartedIsLoadingItsList) {
    testenv::TempFolder home("state-home");
    testenv::ServedFolder served("state");
    served.put("versions.txt", "1.0.0 2024-01-01\n");
    testenv::writeFile(home.path() + L"launcher.cfg", "url=" + served.url() + "\n");
    launcher::writeStartup().home = home.path();
    MessageWindow target;
    launcher::writeStartup().window = target.get();

    launcher::reload(target.get());
    EXPECT_FALSE(testenv::waitFor([&] { return !served.requests().empty(); }, std::chrono::milliseconds(800)))
        << "a second load started";
    {
        auto s = launcher::shared.lock();
        EXPECT_TRUE(s->busy);
        EXPECT_EQ(s->status, L"Recherche des versions...");
    }
    launcher::writeStartup().window = nullptr;
    launcher::writeStartup().home.clear();
}

TEST(State, SetStatusFromAWorkerPostsARepaint) {
    MessageWindow target;
    ASSERT_NE(target.get(), nullptr);
    launcher::writeStartup().window = target.get();

    struct Case {
        const wchar_t* text;
        float value;
    };
    const Case cases[] = {{L"T\u00e9l\u00e9chargement de 1.2.3 : 1/4  data/a.bin", 0.25f},
                          {L"Pr\u00eat", -1.0f},
                          {L"V\u00e9rification de 1.2.3...", 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        std::thread worker([&c] { launcher::setStatus(c.text, c.value); });
        worker.join();
        {
            auto s = launcher::shared.lock();
            EXPECT_EQ(s->status, c.text);
            EXPECT_EQ(s->progress, c.value);
        }
        MSG msg = {};
        ASSERT_TRUE(target.take(launcher::repaintMessage, launcher::closeMessage, msg));
        EXPECT_EQ(msg.message, launcher::repaintMessage);
        EXPECT_EQ(msg.wParam, 0u);
        EXPECT_EQ(msg.lParam, 0);
        // One request per call, and never a close request.
        EXPECT_FALSE(PeekMessageW(&msg, target.get(), launcher::repaintMessage, launcher::closeMessage,
                                  PM_REMOVE));
    }
    launcher::writeStartup().window = nullptr;
}

TEST(State, SetStatusWaitsForTheLock) {
    MessageWindow target;
    launcher::writeStartup().window = target.get();
    std::thread worker;
    {
        auto s = launcher::shared.lock();
        s->status = L"avant";
        worker = std::thread([] { launcher::setStatus(L"apr\u00e8s", 0.5f); });
        // The worker cannot change the status while the lock is held.
        Sleep(50);
        EXPECT_EQ(s->status, L"avant");
    }
    worker.join();
    {
        auto s = launcher::shared.lock();
        EXPECT_EQ(s->status, L"apr\u00e8s");
        EXPECT_EQ(s->progress, 0.5f);
    }
    MSG msg = {};
    EXPECT_TRUE(target.take(launcher::repaintMessage, launcher::repaintMessage, msg));
    launcher::writeStartup().window = nullptr;
}
