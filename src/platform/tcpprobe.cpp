// The reachability probe, on the platform's TCP socket.
#include "platform/tcpprobe.h"

#include "platform/bounded.h"
#include "platform/tcpsocket.h"

#include <algorithm>
#include <chrono>

namespace platform {

namespace {
using Clock = std::chrono::steady_clock;

int millisecondsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return std::max(0, static_cast<int>(left.count()));
}

// One address: Reached, TimedOut when the time ran out, Refused for any other end.
TcpReach connectOne(const Endpoint& address, Clock::time_point deadline) {
    TcpSocket socket;
    if (socket.open(address) != 0) return TcpReach::Refused;
    int error = socket.connect(address);
    if (error == winsock::kWouldBlock) {
        if (!socket.waitUntil(Readiness::Writable, millisecondsUntil(deadline))) return TcpReach::TimedOut;
        error = socket.pendingError();
    }
    return error == 0 ? TcpReach::Reached : TcpReach::Refused;
}

// Runs on a thread of its own: name resolution has no timeout of its own.
TcpReach attempt(const std::string& host, const std::string& port, Clock::time_point deadline) {
    const Resolved found = resolveTcp(host, port);
    if (found.error == winsock::kTryAgain) return TcpReach::TimedOut;
    if (found.error != 0) return TcpReach::Unresolved;
    TcpReach result = TcpReach::Refused;
    for (const Endpoint& address : found.endpoints) {
        const TcpReach reach = connectOne(address, deadline);
        if (reach == TcpReach::Reached) return reach;
        if (reach == TcpReach::TimedOut) result = reach;
        if (Clock::now() >= deadline) break;
    }
    return result;
}
} // namespace

TcpReach reachTcp(const std::string& host, const std::string& port, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // A thread still stuck in the name service when the time is up is left to end on its own.
    const auto [end, result] = runWithin<TcpReach>(
        deadline, [host, port, deadline] { return attempt(host, port, deadline); }, [](TcpReach) {});
    switch (end) {
    case WaitEnd::Finished:
        return result;
    case WaitEnd::TimedOut:
        return TcpReach::TimedOut;
    case WaitEnd::Interrupted:
        break;
    }
    return TcpReach::Interrupted;
}

} // namespace platform
