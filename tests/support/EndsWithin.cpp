/*
 * Runs the work asynchronously, notes whether it ended in time, then resets the relay's links
 * every 100 ms until it ends.
 */
#include "EndsWithin.h"

#include <chrono>
#include <future>

bool endsWithin(int seconds, LinkRelay& relay, const std::function<void()>& work) {
    auto done = std::async(std::launch::async, work);
    const bool inTime = done.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready;
    while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
        relay.resetAll();
    // get() passes on any exception the work threw.
    done.get();
    return inTime;
}
