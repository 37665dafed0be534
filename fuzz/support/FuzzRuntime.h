#pragma once
// What the fuzzers that drive Qt objects share: one application object for the process, and the wait that
// keeps an input's engine from running into the next input.
#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace Kestova::Fuzz {

inline void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "fuzzer";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

// Lets go of `owner` and waits until the last thread that held it let it go too (an abort after 20 s).
template <class T> void ReleaseAndWait(std::shared_ptr<T>& owner)
{
    const std::weak_ptr<T> gone = owner;
    owner.reset();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!gone.expired()) {
        if (std::chrono::steady_clock::now() > until)
            std::abort();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace Kestova::Fuzz
