// How long a test waits, in real time, for what another thread or program
// does. Every such wait ends as soon as what it waits for holds, so a test
// that passes never waits the whole time; the time is long so that a busy
// machine (a CI runner at a load of 40), which runs those threads and
// programs late, fails nothing. Only a fault waits it out.
#pragma once

#include <chrono>
#include <thread>

inline constexpr std::chrono::seconds kPatience {60};

// Looks at done() until it holds, calling between() between looks (which
// runs an event loop, or sleeps a little), for up to patience of real
// time. Result: done() at the end.
template <class Done, class Between>
bool WaitPatiently(Done done, Between between, std::chrono::milliseconds patience = kPatience)
{
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return done();
        between();
    }
    return true;
}

// The same, sleeping 10 ms between looks.
template <class Done>
bool WaitPatiently(Done done)
{
    return WaitPatiently(done, [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); });
}
