// The versions list tried again by itself while the launcher is offline: the
// pauses (growing, with jitter), and the real window reloading after a load
// that ended offline, never while a worker runs, and no more once online.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "launcher/catalogue/catalogue.h"
#include "launcher/core/log.h"
#include "launcher/core/state.h"
#include "launcher/window/main_window.h"
#include "launcher/window/offline_retry.h"
#include "tests/win32/support/test_env.h"

namespace {

TEST(OfflineRetry, PausesGrowToFiveMinutesEachWithJitter) {
    struct Case {
        int failures;
        unsigned base;  // milliseconds, before the jitter
    };
    const Case cases[] = {{0, 30000}, {1, 60000}, {2, 120000}, {3, 300000}, {4, 300000}, {50, 300000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failures);
        std::set<unsigned> seen;
        for (std::uint32_t random : {0u, 1u, 200u, 400u, 401u, 12345u, 0xFFFFFFFFu}) {
            const unsigned pause = launcher::offlinePause(c.failures, 30000, random);
            EXPECT_GE(pause, c.base / 10 * 8);
            EXPECT_LE(pause, c.base / 10 * 12);
            seen.insert(pause);
        }
        EXPECT_GE(seen.size(), 5u) << "the draws spread the launchers";
    }
    EXPECT_EQ(launcher::offlinePause(0, 30000, 0), 24000u);
    EXPECT_EQ(launcher::offlinePause(0, 30000, 400), 36000u);
}

class OfflineWindow : public ::testing::Test {
protected:
    void SetUp() override {
        launcher::writeStartup().home = home.path();
        launcher::writeStartup().exeFolder = home.path();
        launcher::writeStartup().selfPath = home.path() + L"downloads\\sylvaran-launcher.exe";
        launcher::writeStartup().offlineRetry = 100;
        launcher::startLog(home.path());
        pointAt("http://127.0.0.1:9/");  // nothing listens: refused at once
        window = launcher::createWindow();
        ASSERT_NE(window, nullptr);
        launcher::writeStartup().window = window;
    }

    void TearDown() override {
        pump([] { return !launcher::shared.lock()->busy; }, std::chrono::seconds(20));
        launcher::writeStartup().window = nullptr;
        launcher::writeStartup().offlineRetry = launcher::defaultOfflineRetry;
        DestroyWindow(window);
    }

    void pointAt(const std::string& url) {
        testenv::writeFile(home.path() + L"launcher.cfg", "url=" + url + "\n");
    }

    // Catalogue loads so far, by their lines in the log.
    int loads() const {
        const std::string log = testenv::readWhole(home.path() + L"launcher.log");
        int n = 0;
        for (std::size_t at = log.find("  catalogue : "); at != std::string::npos;
             at = log.find("  catalogue : ", at + 1))
            ++n;
        return n;
    }

    // Runs the window's messages until `done` holds or `limit` passes.
    template <typename Done>
    bool pump(Done done, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
    }

    void startLoad() {
        launcher::shared.lock()->busy = true;
        std::thread(launcher::loadVersions).detach();
    }

    testenv::TempFolder home{"offline-retry"};
    testenv::ServedFolder server{"offline-retry"};
    HWND window = nullptr;
};

TEST_F(OfflineWindow, RetriesWhileOfflineNeverWhileBusyAndStopsOnceOnline) {
    startLoad();
    // 100, 200, 400 ms (each 0.8 to 1.2 times): three retries come quickly.
    ASSERT_TRUE(pump([&] { return loads() >= 4; }, std::chrono::seconds(20))) << loads();
    EXPECT_FALSE(launcher::shared.lock()->online);

    // A worker runs (a play, say): the retries wait for it.
    pump([] { return !launcher::shared.lock()->busy; }, std::chrono::seconds(20));
    launcher::shared.lock()->busy = true;
    const int during = loads();
    pump([] { return false; }, std::chrono::milliseconds(2600));  // two of the longest pauses
    EXPECT_EQ(loads(), during) << "a retry started while a worker ran";

    // The worker ends and the server is back: the next retry finds it, and
    // then no more come.
    server.put("versions.txt", "1.0.0 2024-01-01\n");
    pointAt(server.url());
    launcher::shared.lock()->busy = false;
    ASSERT_TRUE(pump([] { return launcher::shared.lock()->online; }, std::chrono::seconds(20)));
    const int online = loads();
    pump([] { return false; }, std::chrono::milliseconds(2600));
    EXPECT_EQ(loads(), online) << "a retry came after the list was back";
}

}  // namespace
