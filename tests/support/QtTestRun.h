#pragma once

// The run of a test program with a Qt application, and its end.
//
// The end of a test program under AddressSanitizer: LeakSanitizer's check at exit stops every thread and
// reads its stack and thread-local storage, and a thread that is ending at that moment can crash the check
// itself ("Tracer caught signal 11"), failing a program whose tests all passed. GStreamer's, libnice's and
// the transfer engine's threads end a little after the objects they served. Before it returns, the program
// waits until no thread has started or ended for 200 ms, 5 s at the most. Other builds return at once.
#include <QGuiApplication>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTOVA_TESTS_UNDER_ASAN 1
#endif
#endif

namespace Kestova::Testing {

inline void SettleThreads()
{
#ifdef KESTOVA_TESTS_UNDER_ASAN
    using namespace std::chrono_literals;
    const auto threads = [] {
        std::set<std::string> ids;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error))
            ids.insert(entry.path().filename().string());
        return ids;
    };
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    auto last = threads();
    auto stableSince = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        auto now = threads();
        if (now != last) {
            last = std::move(now);
            stableSince = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - stableSince >= 200ms) {
            return;
        }
    }
#endif
}

// Runs the tests under a QGuiApplication, which is gone before the threads settle.
inline int RunTests(int& argc, char** argv)
{
    int result = 0;
    {
        QGuiApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
        // Work that the last test handed to the thread pool (a clipboard read, say) posts its completion to
        // the event loop: let it end and run what it posted while the application lives, so that a
        // coroutine waiting for it ends too instead of being left suspended at exit.
        // Only what was posted runs: the timers of objects the tests have left (an animation) do not.
        QThreadPool::globalInstance()->waitForDone(10'000);
        for (int round = 0; round < 10; ++round)
            QCoreApplication::sendPostedEvents();
    }
    SettleThreads();
    return result;
}

} // namespace Kestova::Testing
