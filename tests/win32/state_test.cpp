// The shared state: initial values, the two private messages, and setStatus
// posting a repaint request to the window from any thread.
#include "launcher/core/state.h"

#include <gtest/gtest.h>

#include <thread>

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

// Runs first in this binary, before any test changes the state.
TEST(State, InitialValues) {
    std::lock_guard<std::mutex> lock(launcher::mutex);
    EXPECT_TRUE(launcher::rows.empty());
    EXPECT_EQ(launcher::selected, -1);
    EXPECT_EQ(launcher::scroll, 0);
    EXPECT_TRUE(launcher::busy);
    EXPECT_FALSE(launcher::online);
    EXPECT_EQ(launcher::status, L"Recherche des versions...");
    EXPECT_LT(launcher::progress, 0.0f);
    EXPECT_EQ(launcher::progress, -1.0f);
    EXPECT_EQ(launcher::serverVersion, "");
    EXPECT_FALSE(launcher::keepOpen);
    EXPECT_FALSE(launcher::showNotes);
    EXPECT_EQ(launcher::notes, L"");
    EXPECT_EQ(launcher::notesFor, "");
    EXPECT_EQ(launcher::notesScroll, 0);
    EXPECT_EQ(launcher::notesHeight, 0);
    EXPECT_EQ(launcher::mouse.x, -1);
    EXPECT_EQ(launcher::mouse.y, -1);
    EXPECT_EQ(launcher::look.background, nullptr);
    EXPECT_EQ(launcher::look.titleFont, nullptr);
    EXPECT_EQ(launcher::look.taglineFont, nullptr);
    EXPECT_EQ(launcher::look.bodyFont, nullptr);
    EXPECT_EQ(launcher::look.boldFont, nullptr);
    EXPECT_EQ(launcher::look.smallFont, nullptr);
    EXPECT_EQ(launcher::home, L"");
    EXPECT_EQ(launcher::exeFolder, L"");
    EXPECT_EQ(launcher::selfPath, L"");
    EXPECT_EQ(launcher::instance, nullptr);
    EXPECT_EQ(launcher::window, nullptr);
}

TEST(State, MessagesAndRowDefaults) {
    EXPECT_EQ(launcher::repaintMessage, 0x8000u);
    EXPECT_EQ(launcher::closeMessage, 0x8001u);
    const launcher::Row row;
    EXPECT_FALSE(row.published);
    EXPECT_FALSE(row.installed);
    EXPECT_EQ(row.version.text, "");
}

TEST(State, SetStatusFromAWorkerPostsARepaint) {
    MessageWindow target;
    ASSERT_NE(target.get(), nullptr);
    launcher::window = target.get();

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
            std::lock_guard<std::mutex> lock(launcher::mutex);
            EXPECT_EQ(launcher::status, c.text);
            EXPECT_EQ(launcher::progress, c.value);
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
    launcher::window = nullptr;
}

TEST(State, SetStatusWaitsForTheLock) {
    MessageWindow target;
    launcher::window = target.get();
    std::thread worker;
    {
        std::lock_guard<std::mutex> lock(launcher::mutex);
        launcher::status = L"avant";
        worker = std::thread([] { launcher::setStatus(L"apr\u00e8s", 0.5f); });
        // The worker cannot change the status while the lock is held.
        Sleep(50);
        EXPECT_EQ(launcher::status, L"avant");
    }
    worker.join();
    {
        std::lock_guard<std::mutex> lock(launcher::mutex);
        EXPECT_EQ(launcher::status, L"apr\u00e8s");
        EXPECT_EQ(launcher::progress, 0.5f);
    }
    MSG msg = {};
    EXPECT_TRUE(target.take(launcher::repaintMessage, launcher::repaintMessage, msg));
    launcher::window = nullptr;
}
