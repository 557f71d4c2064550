// The shared state: initial values, the two private messages, and setStatus
// posting a repaint request to the window from any thread.
#include "launcher/core/state.h"
#include "launcher/window/look.h"
#include "launcher/window/window_state.h"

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
    auto s = launcher::shared.lock();
    EXPECT_TRUE(s->rows.empty());
    EXPECT_EQ(s->selected, -1);
    EXPECT_EQ(s->scroll, 0);
    EXPECT_TRUE(s->busy);
    EXPECT_FALSE(s->online);
    EXPECT_EQ(s->status, L"Recherche des versions...");
    EXPECT_LT(s->progress, 0.0f);
    EXPECT_EQ(s->progress, -1.0f);
    EXPECT_EQ(s->serverVersion, "");
    EXPECT_FALSE(s->keepOpen);
    EXPECT_EQ(s->notes, L"");
    EXPECT_EQ(s->notesFor, "");
    const launcher::WindowState own;  // as a new window gets it
    EXPECT_FALSE(own.showNotes);
    EXPECT_EQ(own.notesScroll, 0);
    EXPECT_EQ(own.notesHeight, 0);
    EXPECT_EQ(own.mouse.x, -1);
    EXPECT_EQ(own.mouse.y, -1);
    EXPECT_EQ(launcher::look.background, nullptr);
    EXPECT_EQ(launcher::look.titleFont, nullptr);
    EXPECT_EQ(launcher::look.taglineFont, nullptr);
    EXPECT_EQ(launcher::look.bodyFont, nullptr);
    EXPECT_EQ(launcher::look.boldFont, nullptr);
    EXPECT_EQ(launcher::look.smallFont, nullptr);
    EXPECT_EQ(launcher::startup.home, L"");
    EXPECT_EQ(launcher::startup.exeFolder, L"");
    EXPECT_EQ(launcher::startup.selfPath, L"");
    EXPECT_EQ(launcher::startup.instance, nullptr);
    EXPECT_EQ(launcher::startup.window, nullptr);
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
