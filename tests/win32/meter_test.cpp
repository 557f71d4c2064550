// The text beside the status line while files download: bytes, speed and
// time left in the player's units, and at most four texts a second however
// many transfers report.
#include "launcher/install/meter.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(Meter, TextsReadAsAPlayerExpects) {
    const unsigned long long mo = 1ull << 20;
    struct Case {
        unsigned long long done, total;
        double speed;
        const wchar_t* text;
    };
    const Case cases[] = {
        {312 * mo, 800 * mo, 13.5 * mo, L"312 / 800 Mo \u00B7 13,5 Mo/s \u00B7 36 s"},
        {0, 800 * mo, 0.0, L"0 / 800 Mo"},  // no speed yet: no time either
        {mo / 2, 3 * mo, 0.25 * mo, L"0,5 / 3,0 Mo \u00B7 0,2 Mo/s \u00B7 10 s"},  // small totals keep a decimal
        {0, 900 * mo, 2.0 * mo, L"0 / 900 Mo \u00B7 2,0 Mo/s \u00B7 7 min 30 s"},
        {0, 9000 * mo, 1.0 * mo, L"0 / 9000 Mo \u00B7 1,0 Mo/s \u00B7 2 h 30 min"},
        {900 * mo, 800 * mo, 1.0 * mo, L"900 / 800 Mo \u00B7 1,0 Mo/s \u00B7 0 s"},  // too much: no negative time
    };
    for (const Case& c : cases) EXPECT_EQ(launcher::transferText(c.done, c.total, c.speed), c.text);
    // While next to nothing arrives: the speed as it is, and no time left.
    EXPECT_EQ(launcher::transferText(312 * mo, 800 * mo, 10.0, true),
              L"312 / 800 Mo \u00B7 0,0 Mo/s \u00B7 en attente du serveur\u2026");
    EXPECT_EQ(launcher::transferText(0, 800 * mo, 0.0, true),
              L"0 / 800 Mo \u00B7 0,0 Mo/s \u00B7 en attente du serveur\u2026");
}

TEST(Meter, EightReportersGetAtMostFourTextsASecond) {
    launcher::Meter meter(1ull << 30);
    std::atomic<int> due{0};
    const ULONGLONG start = GetTickCount64();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i)
                if (meter.add(100)) ++due;
        });
    for (auto& t : threads) t.join();
    const ULONGLONG spent = GetTickCount64() - start;
    EXPECT_EQ(meter.done(), 8ull * 20000 * 100);
    EXPECT_GE(due, 1);
    EXPECT_LE(due, static_cast<int>(spent / 250 + 1));
}
