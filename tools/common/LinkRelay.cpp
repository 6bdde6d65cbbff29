/*
 * Relays loopback TCP links on one thread that loops over ppoll, with a wake eventfd, the listener
 * and each link's client and server sockets in the poll set. Public calls take mutex_, change the
 * settings, and write the eventfd when the loop must act at once. The loop holds mutex_ except
 * while it waits in ppoll. Each pass applies pending resets, ends an expired timed hold, sends
 * what is due, closes links whose two directions have both ended and drops dead links, then polls
 * until the next due time and reads, sends, finishes connects and accepts. Bytes read become
 * chunks stamped with a due time and hold bits, and only a direction's front chunk is ever sent,
 * which keeps the order.
 */
#include "LinkRelay.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Beyond this many bytes waiting in one direction the relay stops reading its source, so that a
// side that does not read slows only its own link.
constexpr size_t kMaxQueued = 4 << 20;

// Why a chunk waits besides its due time; it goes on once every reason has ended.
enum HoldReason : unsigned char { kTimedHold = 1, kLinkHold = 2 };

// Port 0 lets the kernel choose a free port.
sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Bytes go out as they come: the relay adds no wait of its own to a round trip.
void noDelay(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Closes with a reset instead of an orderly end.
void abortSocket(int& fd) {
    if (fd < 0) return;
    // Linger on with a zero timeout makes close() send a reset and drop any unsent data.
    const linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
    fd = -1;
}

void closeSocket(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// EINTR is treated like a full or empty socket: the next poll pass tries again.
bool wouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}
} // namespace

// Bytes read from one side that wait to be written to the other.
struct LinkRelay::Direction {
    struct Chunk {
        Clock::time_point due;
        std::vector<char> bytes;
        // A partial send leaves the chunk at the front with this offset advanced; queued already
        // excludes the sent part.
        size_t sent = 0;
        unsigned char holds = 0; // HoldReason bits
    };
    std::deque<Chunk> queue;
    // Unsent bytes over every chunk of the queue, so a 64 KiB read may take it up to just under
    // kMaxQueued + 64 KiB.
    size_t queued = 0;
    bool ended = false; // its source closed its write half
    bool shut = false;  // the end passed on to its destination

    // Returning false drops POLLIN for the source, which is how the byte limit slows that side.
    bool readable() const { return !ended && queued < kMaxQueued; }
    // Something can go out now and waits only for the socket.
    bool ready(Clock::time_point now) const {
        // Only the front chunk is tested, so a held or later front chunk keeps every chunk behind
        // it waiting.
        return !queue.empty() && queue.front().holds == 0 && queue.front().due <= now;
    }
};

struct LinkRelay::Link {
    int client = -1;
    int server = -1; // -1 for the mute server
    bool connecting = false;
    bool dead = false;
    // Starts true so that the client's first bytes on a link begin a burst.
    bool serverSpokeLast = true;
    long bursts = 0;
    long freezeAt = 0; // the link's own burst from which it is held both ways; 0 for none
    bool frozen = false;
    Direction up;   // client to server
    Direction down; // server to client

    // Closes both sockets with a reset. The link is then removed on the loop's next pass.
    void reset() {
        abortSocket(client);
        abortSocket(server);
        dead = true;
    }
    void close() {
        closeSocket(client);
        closeSocket(server);
        dead = true;
    }
    // Clears only the given bits on each queued chunk, both ways; a chunk that still has another
    // bit set keeps waiting.
    void clearHolds(unsigned char reasons) {
        for (Direction* d : {&up, &down})
            for (Direction::Chunk& chunk : d->queue)
                chunk.holds &= static_cast<unsigned char>(~reasons);
    }
};

LinkRelay::LinkRelay(int upstreamPort) : upstreamPort_(upstreamPort) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    // After binding to port 0, getsockname reports which port the kernel gave, and port_ stores
    // it.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        closeSocket(listener_);
        throw std::runtime_error("relay: no loopback listener");
    }
    port_ = ntohs(address.sin_port);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        closeSocket(listener_);
        throw std::runtime_error("relay: no eventfd");
    }
    // The thread starts last, once the listener and the eventfd both exist.
    thread_ = std::thread([this] { run(); });
}

LinkRelay::~LinkRelay() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock and followed by wake() so that a ppoll in progress returns and the
        // loop sees stop_.
        stop_ = true;
        wake();
    }
    thread_.join();
    ::close(listener_);
    ::close(wakeFd_);
}

void LinkRelay::setDelay(std::chrono::microseconds delay) {
    std::lock_guard lock(mutex_);
    delay_ = delay;
}

long LinkRelay::bursts() const {
    std::lock_guard lock(mutex_);
    return bursts_;
}

void LinkRelay::holdFromBurst(int n, int holdMs) {
    std::lock_guard lock(mutex_);
    // holdAt_ is an absolute value of bursts_: with bursts_ at 7, n = 1 gives 8, the next burst.
    holdAt_ = n > 0 ? bursts_ + n : 0;
    holdMs_ = holdMs;
}

void LinkRelay::release() {
    std::lock_guard lock(mutex_);
    holdAt_ = 0;
    endHolds();
    wake();
}

bool LinkRelay::holding() const {
    std::lock_guard lock(mutex_);
    if (holdActive_) return true;
    for (const auto& link : links_)
        if (link->frozen && !link->dead) return true;
    return false;
}

void LinkRelay::holdNewLinksFromBurst(int n) {
    std::lock_guard lock(mutex_);
    // Unlike the other arming calls, n is counted on each new link's own bursts, not added to
    // bursts_.
    newLinksHoldFrom_ = n > 0 ? n : 0;
}

void LinkRelay::cutAtBurst(int n) {
    std::lock_guard lock(mutex_);
    cutAt_ = n > 0 ? bursts_ + n : 0;
}

void LinkRelay::resetAll() {
    std::unique_lock lock(mutex_);
    // Each caller takes its own number and waits until the loop has handled a request at least
    // that recent, or has stopped.
    const long request = ++resetsRequested_;
    wake();
    resetDone_.wait(lock, [&] { return resetsDone_ >= request || stop_; });
}

void LinkRelay::wake() {
    const uint64_t one = 1;
    // The write adds one to the eventfd counter, which keeps it readable until the loop drains it.
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void LinkRelay::endTimedHold() {
    holdActive_ = false;
    // max() keeps nextDeadline from waking for a hold that has ended.
    holdUntil_ = Clock::time_point::max();
    for (auto& link : links_)
        link->clearHolds(kTimedHold);
}

void LinkRelay::endHolds() {
    endTimedHold();
    for (auto& link : links_) {
        link->frozen = false;
        link->clearHolds(kLinkHold);
    }
}

void LinkRelay::run() {
    // Wake-ups as close to a chunk's due time as the kernel allows, not 50 µs late.
    ::prctl(PR_SET_TIMERSLACK, 1UL);
    std::unique_lock lock(mutex_);
    std::vector<pollfd> fds;
    std::vector<std::pair<Link*, bool>> owners; // per link socket: its link, and whether it is the client
    while (!stop_) {
        Clock::time_point now = Clock::now();
        // Every link pending at this point is reset once, however many requests have arrived since
        // the last pass.
        if (resetsDone_ < resetsRequested_) {
            for (auto& link : links_)
                link->reset();
            resetsDone_ = resetsRequested_;
            resetDone_.notify_all();
        }
        if (holdActive_ && now >= holdUntil_) endTimedHold();
        for (auto& link : links_) {
            // Client bytes wait while the upstream connect is still in progress.
            if (!link->dead && !link->connecting) flush(*link, link->up, now);
            if (!link->dead) flush(*link, link->down, now);
            if (!link->dead && link->up.shut && link->down.shut) link->close();
        }
        // Removal happens before the poll set is built, so owners never points at a removed link.
        std::erase_if(links_, [](const auto& link) { return link->dead; });

        // fds[0] is the wake eventfd and fds[1] the listener; link sockets start at index 2,
        // matching owners[i - 2].
        fds.assign({{wakeFd_, POLLIN, 0}, {listener_, POLLIN, 0}});
        owners.clear();
        for (auto& link : links_) {
            const short clientEvents = static_cast<short>((link->up.readable() ? POLLIN : 0) |
                                                          (link->down.ready(now) ? POLLOUT : 0));
            fds.push_back({link->client, clientEvents, 0});
            owners.emplace_back(link.get(), true);
            if (link->server < 0) continue;
            // A connecting socket reports completion or failure as writable.
            const short serverEvents = link->connecting
                                           ? short(POLLOUT)
                                           : static_cast<short>((link->down.readable() ? POLLIN : 0) |
                                                                (link->up.ready(now) ? POLLOUT : 0));
            fds.push_back({link->server, serverEvents, 0});
            owners.emplace_back(link.get(), false);
        }
        const Clock::time_point deadline = nextDeadline(now);
        timespec timeout{};
        // If the deadline is not after now, the timeout stays zero and ppoll returns at once.
        if (deadline != Clock::time_point::max() && deadline > now) {
            const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now).count();
            timeout.tv_sec = static_cast<time_t>(wait / 1000000000);
            timeout.tv_nsec = static_cast<long>(wait % 1000000000);
        }

        // Unlocked during the wait so that public calls are not blocked.
        lock.unlock();
        const int ready = ::ppoll(fds.data(), fds.size(),
                                  deadline == Clock::time_point::max() ? nullptr : &timeout, nullptr);
        lock.lock();
        if (ready < 0 && errno != EINTR) {
            std::perror("relay: ppoll");
            break;
        }
        // A timeout restarts the pass, whose flushes send the chunks that have fallen due.
        if (ready <= 0) continue; // due time reached, or a signal
        now = Clock::now();
        if (fds[0].revents != 0) {
            uint64_t count;
            // Draining the eventfd resets its counter so the next ppoll blocks again.
            [[maybe_unused]] ssize_t n = ::read(wakeFd_, &count, sizeof count);
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            const short revents = fds[i].revents;
            auto [link, isClient] = owners[i - 2];
            // Both sockets of a link are in the set, so handling the first one may already have
            // reset the link.
            if (revents == 0 || link->dead) continue;
            // Any event on a connecting socket, an error included, settles the connect.
            if (!isClient && link->connecting) {
                finishConnect(*link);
                continue;
            }
            if (revents & (POLLIN | POLLERR | POLLHUP)) {
                // A hang-up on a socket the relay no longer reads is a link that cannot go on.
                if (fds[i].events & POLLIN)
                    receive(*link, isClient, now);
                else
                    link->reset();
            }
            // Writable client means the server-to-client queue can go on, and the reverse.
            if (!link->dead && (revents & POLLOUT)) flush(*link, isClient ? link->down : link->up, now);
        }
        // New links are accepted last and join the poll set on the next pass.
        if (fds[1].revents != 0) accept();
    }
    // On stop every link is reset and resetAll waiters are woken to see stop_.
    for (auto& link : links_)
        link->reset();
    links_.clear();
    resetDone_.notify_all();
}

void LinkRelay::accept() {
    // Accepts until accept4 fails, normally with EAGAIN on the non-blocking listener, so the whole
    // backlog is taken in one go.
    for (;;) {
        auto link = std::make_unique<Link>();
        link->client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (link->client < 0) return;
        noDelay(link->client);
        // The per-link freeze setting is copied at accept time, so later calls to
        // holdNewLinksFromBurst do not change this link.
        link->freezeAt = newLinksHoldFrom_;
        if (upstreamPort_ != 0) {
            link->server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (link->server < 0) {
                link->reset();
                continue;
            }
            noDelay(link->server);
            const sockaddr_in address = loopback(upstreamPort_);
            // A loopback connect can finish at once; only EINPROGRESS leaves it pending. Any other
            // failure resets the client and the link is never kept.
            if (::connect(link->server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                if (errno != EINPROGRESS) {
                    link->reset();
                    continue;
                }
                link->connecting = true;
            }
        }
        links_.push_back(std::move(link));
    }
}

void LinkRelay::finishConnect(Link& link) {
    int error = 0;
    socklen_t size = sizeof error;
    // SO_ERROR holds the result of the non-blocking connect.
    if (::getsockopt(link.server, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
        link.reset();
        return;
    }
    link.connecting = false;
}

void LinkRelay::receive(Link& link, bool fromClient, Clock::time_point now) {
    char buffer[65536];
    // At most 64 KiB per poll event; the rest stays for the next pass.
    const ssize_t n = ::recv(fromClient ? link.client : link.server, buffer, sizeof buffer, 0);
    if (n < 0) {
        if (!wouldBlock(errno)) link.reset();
        return;
    }
    Direction& direction = fromClient ? link.up : link.down;
    // A read of zero bytes is the source's end. For a server link, flush passes it on once the
    // queue is empty.
    if (n == 0) {
        direction.ended = true;
        // The mute server has nothing to pass the end on to: it closes too.
        if (link.server < 0) link.close();
        return;
    }
    // The client speaking after the server spoke begins a new burst.
    if (fromClient && link.serverSpokeLast) {
        link.serverSpokeLast = false;
        // A cut burst is dropped unread by the other side and both sockets are reset.
        if (!beginBurst(link, now)) {
            link.reset();
            return;
        }
    }
    if (!fromClient) link.serverSpokeLast = true;
    // Burst counting happens first, so the mute server still counts the client's bursts.
    if (link.server < 0) return; // the mute server: heard, never answered
    unsigned char holds = 0;
    // The timed hold applies only to client-to-server bytes; a frozen link holds both ways.
    if (fromClient && holdActive_) holds |= kTimedHold;
    if (link.frozen) holds |= kLinkHold;
    // delay_ is read here, so a new delay applies only to chunks read after it is set.
    direction.queue.push_back({now + delay_, std::vector<char>(buffer, buffer + n), 0, holds});
    direction.queued += static_cast<size_t>(n);
}

bool LinkRelay::beginBurst(Link& link, Clock::time_point now) {
    ++bursts_;
    ++link.bursts;
    // A cut is checked before a hold and returns early, so an arming for the same burst does not
    // start there.
    if (bursts_ == cutAt_) {
        cutAt_ = 0;
        return false;
    }
    if (bursts_ == holdAt_) {
        holdAt_ = 0;
        holdActive_ = true;
        // For example, holdMs 250 holds until 250 ms after this burst; a negative holdMs holds
        // until release().
        holdUntil_ = holdMs_ < 0 ? Clock::time_point::max() : now + std::chrono::milliseconds(holdMs_);
    }
    // freezeAt 0 never matches, because link.bursts is at least 1 here.
    if (link.bursts == link.freezeAt) link.frozen = true;
    return true;
}

void LinkRelay::flush(Link& link, Direction& direction, Clock::time_point now) {
    const int to = &direction == &link.up ? link.server : link.client;
    // The mute server has no socket, and its direction never has chunks.
    if (to < 0) return;
    while (direction.ready(now)) {
        Direction::Chunk& chunk = direction.queue.front();
        const ssize_t n =
            ::send(to, chunk.bytes.data() + chunk.sent, chunk.bytes.size() - chunk.sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (!wouldBlock(errno)) link.reset();
            return;
        }
        chunk.sent += static_cast<size_t>(n);
        direction.queued -= static_cast<size_t>(n);
        // The chunk is removed only when fully sent, so the next send resumes inside it.
        if (chunk.sent == chunk.bytes.size()) direction.queue.pop_front();
    }
    // The end is passed on only after the last queued byte, so it keeps its place in the order,
    // and only once.
    if (direction.queue.empty() && direction.ended && !direction.shut) {
        ::shutdown(to, SHUT_WR);
        direction.shut = true;
    }
}

LinkRelay::Clock::time_point LinkRelay::nextDeadline(Clock::time_point now) const {
    Clock::time_point deadline = holdActive_ ? holdUntil_ : Clock::time_point::max();
    for (const auto& link : links_)
        for (const Direction* d : {&link->up, &link->down}) {
            // Held front chunks are skipped: they wait on release() or on holdUntil_, which is
            // already the starting deadline.
            if (d->queue.empty() || d->queue.front().holds != 0) continue;
            const Clock::time_point due = d->queue.front().due;
            // A front chunk already due is left out: it waits for POLLOUT, not for a time.
            if (due > now && due < deadline) deadline = due;
        }
    return deadline;
}
