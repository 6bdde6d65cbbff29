// The relay of the database link: delays, bursts, holds, cuts and closes, seen from both ends of
// real loopback links, with the test playing the client and a scripted server; and once in front
// of the real Firebird server.
#include "FirebirdServer.h"
#include "LinkRelay.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long a helper waits for something that must come before it fails the test instead of
// hanging; never a bound on the relay's own timing.
constexpr int kPatienceMs = 10000;

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// One end of a link, driven by the test with blocking calls.
class End {
public:
    explicit End(int fd) : fd_(fd) {}
    End(End&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    End& operator=(End&&) = delete;
    ~End() {
        if (fd_ >= 0) ::close(fd_);
    }

    static End connectTo(int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = loopback(port);
        EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        return End(fd);
    }

    void send(const std::string& bytes) {
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    // Exactly this many bytes, however they were split on the way.
    std::string receive(size_t size) {
        std::string bytes;
        const auto giveUp = Clock::now() + milliseconds(kPatienceMs);
        while (bytes.size() < size && readable(giveUp)) {
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, std::min(sizeof buffer, size - bytes.size()), 0);
            if (n <= 0) break;
            bytes.append(buffer, static_cast<size_t>(n));
        }
        return bytes;
    }
    // How the link ended seen from here: "closed" (orderly), "reset", or what came instead.
    std::string ending() {
        if (!readable(Clock::now() + milliseconds(kPatienceMs))) return "still open";
        char buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n == 0) return "closed";
        if (n < 0) return errno == ECONNRESET ? "reset" : std::string("error ") + std::to_string(errno);
        return "bytes: " + std::string(buffer, static_cast<size_t>(n));
    }
    // Bytes that have arrived and are not read yet.
    bool hasBytes() {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }
    void shutWrite() { ::shutdown(fd_, SHUT_WR); }
    // Closes with a reset.
    void reset() {
        const linger hard{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(fd_);
        fd_ = -1;
    }
    int fd() const { return fd_; }

private:
    bool readable(Clock::time_point giveUp) {
        pollfd p{fd_, POLLIN, 0};
        const auto left = std::chrono::duration_cast<milliseconds>(giveUp - Clock::now()).count();
        return left > 0 && ::poll(&p, 1, static_cast<int>(left)) == 1;
    }
    int fd_;
};

// The scripted server: a listener on a free loopback port whose connections the test takes.
class Upstream {
public:
    Upstream() {
        sockaddr_in address = loopback(0);
        socklen_t size = sizeof address;
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(fd_, 16), 0);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    ~Upstream() { ::close(fd_); }
    int port() const { return port_; }
    End accept() {
        pollfd p{fd_, POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, kPatienceMs), 1) << "no connection reached the server";
        return End(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
    }

private:
    int fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int port_ = 0;
};

// A link through the relay: the client's end and the server's.
struct Link {
    End client;
    End server;
};

bool waitUntil(const std::function<bool()>& condition) {
    const auto giveUp = Clock::now() + milliseconds(kPatienceMs);
    while (!condition()) {
        if (Clock::now() > giveUp) return false;
        std::this_thread::sleep_for(milliseconds(1));
    }
    return true;
}

class LinkRelayTest : public ::testing::Test {
protected:
    Link open() {
        End client = End::connectTo(relay.port());
        return {std::move(client), upstream.accept()};
    }
    // Bytes from one end that must arrive whole at the other.
    static void pass(End& from, End& to, const std::string& bytes) {
        from.send(bytes);
        EXPECT_EQ(to.receive(bytes.size()), bytes);
    }

    Upstream upstream;
    LinkRelay relay{upstream.port()};
};

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

TEST_F(LinkRelayTest, DelayHoldsEveryChunkAtLeastItsDelayAndKeepsTheOrder) {
    Link link = open();
    relay.setDelayMs(40);
    for (int round = 0; round < 3; ++round) {
        auto sent = Clock::now();
        pass(link.client, link.server, "request " + std::to_string(round));
        EXPECT_GE(msSince(sent), 40.0);
        sent = Clock::now();
        pass(link.server, link.client, "reply " + std::to_string(round));
        EXPECT_GE(msSince(sent), 40.0);
    }

    // Many small chunks, and a delay shortened between two of them: later bytes never pass
    // earlier ones, and the first still waits its whole delay.
    relay.setDelayMs(80);
    const auto sent = Clock::now();
    const long bursts = relay.bursts();
    link.client.send("slow|");
    // The delay applies from the next read on: shortened once the relay has read this chunk.
    ASSERT_TRUE(waitUntil([&] { return relay.bursts() > bursts; }));
    relay.setDelayMs(0);
    std::string expected = "slow|";
    for (int i = 0; i < 50; ++i) {
        const std::string piece = std::to_string(i) + ",";
        link.client.send(piece);
        expected += piece;
    }
    EXPECT_EQ(link.server.receive(5), "slow|");
    EXPECT_GE(msSince(sent), 80.0);
    EXPECT_EQ(link.server.receive(expected.size() - 5), expected.substr(5));
}

// Who speaks in what order on which link, and how many bursts of the client that makes.
TEST_F(LinkRelayTest, BurstsBeginWhenTheClientSpeaksAfterTheServer) {
    struct Step {
        int link;
        bool client;
        const char* bytes;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        long bursts;
    };
    const Case cases[] = {
        {"the first bytes of a link", {{0, true, "a"}}, 1},
        {"the client again before an answer", {{0, true, "a"}, {0, true, "b"}, {0, true, "c"}}, 1},
        {"request and answer in turn",
         {{0, true, "a"}, {0, false, "A"}, {0, true, "b"}, {0, false, "B"}, {0, true, "c"}},
         3},
        {"a server that greets first",
         {{0, false, "hello"}, {0, true, "a"}, {0, false, "A"}, {0, true, "b"}},
         2},
        {"the server twice in a row", {{0, true, "a"}, {0, false, "A"}, {0, false, "B"}, {0, true, "b"}}, 2},
        {"an answer with nothing after it", {{0, true, "a"}, {0, false, "A"}}, 1},
        {"counted on every link",
         {{0, true, "a"}, {1, true, "x"}, {0, false, "A"}, {1, true, "y"}, {0, true, "b"}, {1, false, "X"}},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkRelay fresh(upstream.port());
        std::vector<Link> links;
        for (int i = 0; i < 2; ++i) {
            End client = End::connectTo(fresh.port());
            links.push_back({std::move(client), upstream.accept()});
        }
        for (const Step& step : c.steps) {
            Link& link = links[static_cast<size_t>(step.link)];
            if (step.client)
                pass(link.client, link.server, step.bytes);
            else
                pass(link.server, link.client, step.bytes);
        }
        EXPECT_EQ(fresh.bursts(), c.bursts);
    }
}

// A hold from a given burst on: the bursts before it pass, the client's traffic from it on (on
// every link) waits, the server's answers still come, and at the end of the hold everything held
// goes on in order.
TEST_F(LinkRelayTest, HoldFromABurstUntilItsTimeOrRelease) {
    struct Case {
        const char* name;
        int holdMs; // < 0: until release()
    };
    for (const Case& c : {Case{"until release", -1}, Case{"for 150 ms", 150}}) {
        SCOPED_TRACE(c.name);
        Link first = open();
        Link second = open();
        pass(first.client, first.server, "a");
        pass(first.server, first.client, "A");
        relay.holdFromBurst(2, c.holdMs);
        pass(second.client, second.server, "x"); // burst 1 from now, the second link's first
        EXPECT_FALSE(relay.holding());

        const auto held = Clock::now();
        first.client.send("b"); // burst 2: the hold begins
        first.client.send("c");
        second.client.send("y");
        // The server's side is not held.
        pass(first.server, first.client, "B");
        if (c.holdMs < 0) {
            ASSERT_TRUE(waitUntil([&] { return relay.holding(); }));
            pass(first.server, first.client, "B2");
            EXPECT_FALSE(first.server.hasBytes());
            EXPECT_FALSE(second.server.hasBytes());
            EXPECT_TRUE(relay.holding());
            relay.release();
        }
        EXPECT_EQ(first.server.receive(2), "bc");
        EXPECT_GE(msSince(held), c.holdMs);
        EXPECT_EQ(second.server.receive(1), "y");
        EXPECT_TRUE(waitUntil([&] { return !relay.holding(); }));
        // Nothing is held after it.
        pass(first.client, first.server, "d");
        pass(second.client, second.server, "z");
    }
}

// A link that answers the handshake and then goes silent both ways, while the links accepted
// before it go on; release() lets everything held through in order.
TEST_F(LinkRelayTest, NewLinksHeldFromTheirSecondBurst) {
    Link before = open();
    relay.holdNewLinksFromBurst(2);
    Link held = open();
    pass(held.client, held.server, "connect");
    pass(held.server, held.client, "accept");
    held.client.send("attach");
    ASSERT_TRUE(waitUntil([&] { return relay.holding(); }));
    held.server.send("unasked");
    // Two round trips on the link accepted before show that the relay has read both.
    pass(before.client, before.server, "q");
    pass(before.server, before.client, "Q");
    pass(before.client, before.server, "r");
    EXPECT_FALSE(held.server.hasBytes());
    EXPECT_FALSE(held.client.hasBytes());

    relay.release();
    EXPECT_EQ(held.server.receive(6), "attach");
    EXPECT_EQ(held.client.receive(7), "unasked");
    EXPECT_FALSE(relay.holding());

    // Still set for the links accepted next; 0 turns it off.
    Link next = open();
    pass(next.client, next.server, "connect");
    pass(next.server, next.client, "accept");
    next.client.send("attach");
    EXPECT_TRUE(waitUntil([&] { return relay.holding(); }));
    relay.release();
    EXPECT_EQ(next.server.receive(6), "attach");
    relay.holdNewLinksFromBurst(0);
    Link free = open();
    pass(free.client, free.server, "connect");
    pass(free.server, free.client, "accept");
    pass(free.client, free.server, "attach");
    EXPECT_FALSE(relay.holding());
}

// A link cut at a burst, or every link reset while idle: both ends see a reset, the dropped
// burst never arrives, and a new link is relayed untouched.
TEST_F(LinkRelayTest, CutAndResetReachBothEnds) {
    struct Case {
        const char* name;
        std::function<void(LinkRelay&, Link&)> end;
    };
    const Case cases[] = {
        {"cut at the next burst",
         [](LinkRelay& relay, Link& link) {
             relay.cutAtBurst(1);
             link.client.send("dropped");
         }},
        {"cut at the second burst from now",
         [](LinkRelay& relay, Link& link) {
             relay.cutAtBurst(2);
             pass(link.client, link.server, "kept");
             pass(link.server, link.client, "K");
             link.client.send("dropped");
         }},
        {"every link reset while idle", [](LinkRelay& relay, Link&) { relay.resetAll(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Link link = open();
        pass(link.client, link.server, "a");
        pass(link.server, link.client, "A");
        c.end(relay, link);
        EXPECT_EQ(link.server.ending(), "reset");
        EXPECT_EQ(link.client.ending(), "reset");

        Link next = open();
        pass(next.client, next.server, "b");
        pass(next.server, next.client, "B");
        pass(next.client, next.server, "c");
    }
}

// An orderly close by one side reaches the other after what was still on its way, and the other
// direction goes on until it closes too; a reset comes through as a reset.
TEST_F(LinkRelayTest, ClosesArePassedOn) {
    struct Case {
        const char* name;
        bool clientFirst;
    };
    relay.setDelayMs(20);
    for (const Case& c : {Case{"the client closes first", true}, Case{"the server closes first", false}}) {
        SCOPED_TRACE(c.name);
        Link link = open();
        End& first = c.clientFirst ? link.client : link.server;
        End& second = c.clientFirst ? link.server : link.client;
        first.send("last words");
        first.shutWrite();
        EXPECT_EQ(second.receive(10), "last words");
        EXPECT_EQ(second.ending(), "closed");
        pass(second, first, "answer after the close");
        second.shutWrite();
        EXPECT_EQ(first.ending(), "closed");
    }
    for (const Case& c : {Case{"the client resets", true}, Case{"the server resets", false}}) {
        SCOPED_TRACE(c.name);
        Link link = open();
        pass(link.client, link.server, "a");
        (c.clientFirst ? link.client : link.server).reset();
        EXPECT_EQ((c.clientFirst ? link.server : link.client).ending(), "reset");
    }
}

TEST_F(LinkRelayTest, ALinkWhoseServerRefusesIsReset) {
    int refusing = 0;
    {
        Upstream closed;
        refusing = closed.port();
    }
    LinkRelay toNowhere(refusing);
    End client = End::connectTo(toNowhere.port());
    EXPECT_EQ(client.ending(), "reset");
}

// A server that does not read fills its own link's queue; the other links go on.
TEST_F(LinkRelayTest, ASideThatDoesNotReadStopsOnlyItsOwnLink) {
    Link stuck = open();
    const std::string block(1 << 16, 'x');
    // Filled until the client can send no more: the relay has stopped reading it.
    ::fcntl(stuck.client.fd(), F_SETFL, O_NONBLOCK);
    size_t sent = 0;
    for (int idle = 0; idle < 20;) {
        const ssize_t n = ::send(stuck.client.fd(), block.data(), block.size(), MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            idle = 0;
        } else {
            ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << errno;
            ++idle;
            std::this_thread::sleep_for(milliseconds(5));
        }
    }
    ASSERT_GT(sent, size_t(1) << 20);
    Link other = open();
    pass(other.client, other.server, "still served");
    pass(other.server, other.client, "and answered");
    // Everything sent reaches the slow server once it reads.
    EXPECT_EQ(stuck.server.receive(sent).size(), sent);
}

// The mute server takes connections and bytes and never answers.
TEST(LinkRelayMute, AcceptsReadsAndNeverAnswers) {
    LinkRelay mute(0);
    End client = End::connectTo(mute.port());
    client.send("connect");
    ASSERT_TRUE(waitUntil([&] { return mute.bursts() == 1; }));
    client.send("more");
    End second = End::connectTo(mute.port());
    second.send("connect");
    ASSERT_TRUE(waitUntil([&] { return mute.bursts() == 2; }));
    EXPECT_FALSE(client.hasBytes());
    EXPECT_FALSE(second.hasBytes());
    client.shutWrite();
    EXPECT_EQ(client.ending(), "closed");
}

// In front of the real server: an attach and a query are bursts, and a held request holds the
// call until release().
TEST(LinkRelayFirebird, CountsTheRoundTripsAndHoldsACall) {
    FirebirdServer& server = FirebirdServer::shared();
    const QString file = server.fileFor(QStringLiteral("relay"));
    server.createShopDatabase(file);
    LinkRelay relay(server.port());
    ShopSession session(QStringLiteral("localhost/%1:%2").arg(relay.port()).arg(file));
    const long attached = relay.bursts();
    EXPECT_GT(attached, 1);
    EXPECT_EQ(session.scalar(QStringLiteral("SELECT 1 FROM RDB$DATABASE")), QStringLiteral("1"));
    const long queried = relay.bursts();
    EXPECT_GT(queried, attached);

    relay.holdFromBurst(1, -1);
    std::atomic<bool> released = false;
    std::thread releaser([&] {
        // Released in any case, so that a relay that never holds fails the test instead of hanging.
        EXPECT_TRUE(waitUntil([&] { return relay.holding(); }));
        // Time for the answer to come back, were the request not held.
        std::this_thread::sleep_for(milliseconds(200));
        released = true;
        relay.release();
    });
    EXPECT_EQ(session.scalar(QStringLiteral("SELECT 2 FROM RDB$DATABASE")), QStringLiteral("2"));
    EXPECT_TRUE(released);
    releaser.join();
    EXPECT_GT(relay.bursts(), queried);
}

} // namespace
