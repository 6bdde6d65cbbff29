#pragma once
// Work that may block for longer than the program can wait (the name service, a connection
// attempt, an attach to a database server that answered the handshake and then went silent): it
// runs on a thread of its own, and the caller waits for it until a deadline, ending at once on a
// termination request. Work still running then is left to end on its own; it owns everything it
// touches, and what it made once nobody waits for it is handed to a release function. Plain C++
// with no Qt.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace platform {

enum class WaitEnd { Finished, TimedOut, Interrupted };

namespace detail {
struct Rendezvous {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
};
// Waits until the work has finished, the deadline has passed or a termination request has come;
// in the last two cases the work is marked abandoned.
WaitEnd awaitWork(Rendezvous& rendezvous, std::chrono::steady_clock::time_point deadline);
} // namespace detail

// Runs work() on a thread of its own and gives what it returned, or how the wait ended first. A
// result that comes after the caller gave up goes to release().
template <typename T, typename Work, typename Release>
std::pair<WaitEnd, T> runWithin(std::chrono::steady_clock::time_point deadline, Work work, Release release) {
    struct State : detail::Rendezvous {
        T value{};
    };
    auto state = std::make_shared<State>();
    std::thread([state, work = std::move(work), release = std::move(release)]() mutable {
        T value = work();
        std::unique_lock lock(state->mutex);
        if (state->abandoned) {
            lock.unlock();
            release(std::move(value));
            return;
        }
        state->value = std::move(value);
        state->finished = true;
        state->done.notify_all();
    }).detach();
    const WaitEnd end = detail::awaitWork(*state, deadline);
    const std::lock_guard lock(state->mutex);
    return {end, end == WaitEnd::Finished ? std::move(state->value) : T{}};
}

} // namespace platform
