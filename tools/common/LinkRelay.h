#pragma once
// A TCP relay on 127.0.0.1 put between the program and its Firebird server, to make the database
// link what a venue's network makes of it: slow by a set delay each way (the benchmark measures
// the decision over a distant server against a floor through the same relay), silent from a
// given round trip on (a server that answered and then stalls, for the tests of the call bounds
// and the soak), or cut in the middle of a conversation or while idle. The link is encrypted, so
// the relay sees no requests: it counts the client's bursts, which are its round trips.
// Every link is served on the relay's own thread with non-blocking sockets and a queue for each
// direction, so one side that does not read never stops the others; every public call may come
// from any thread.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class LinkRelay {
public:
    // Listens on 127.0.0.1 at a free port and forwards every connection to 127.0.0.1:upstreamPort.
    // upstreamPort 0: a mute server (accepts, reads, never answers). A link whose upstream
    // connect fails is reset.
    explicit LinkRelay(int upstreamPort);
    // Resets every link and joins the thread.
    ~LinkRelay();
    LinkRelay(const LinkRelay&) = delete;
    LinkRelay& operator=(const LinkRelay&) = delete;

    int port() const { return port_; }

    // Every chunk is delivered this long after the relay read it, in each direction, order kept.
    // Applies to chunks read from then on. 0: forwarded at once.
    void setDelayMs(int ms) { setDelay(std::chrono::milliseconds(ms)); }
    void setDelay(std::chrono::microseconds delay);

    // The client's bursts over all links since construction: a burst begins when the client sends
    // after the server last spoke on that link (the first bytes of a link begin one).
    long bursts() const;

    // Holds the client's traffic, on every link, from its n-th burst from now on (1: the next),
    // that burst included, for holdMs milliseconds from that burst on (holdMs < 0: until
    // release()); what was held is then forwarded in order, none of it before its delay.
    void holdFromBurst(int n, int holdMs);
    // Ends every hold now, and a hold armed by holdFromBurst that has not begun; held bytes go on
    // in order. What holdNewLinksFromBurst set stays set for the links accepted after.
    void release();
    // True from the moment a hold begins until it ends.
    bool holding() const;

    // On every link accepted from now on, the client's n-th burst of that link and everything
    // after it, both ways, is held until release() (n = 2: the server's first reply is forwarded,
    // then nothing more). 0 turns it off.
    void holdNewLinksFromBurst(int n);

    // At the client's n-th burst from now (1 = the next), that burst is dropped and both sides of
    // its link are reset; later links are untouched. 0 turns it off.
    void cutAtBurst(int n);
    // Resets every link now, as a firewall that forgets an idle connection does.
    void resetAll();

private:
    using Clock = std::chrono::steady_clock;
    struct Link;
    struct Direction;

    void run();
    // Each step below runs on the relay thread with mutex_ held.
    void accept();
    void finishConnect(Link& link);
    void receive(Link& link, bool fromClient, Clock::time_point now);
    // A burst of the client begins on the link: counts it and applies what waits for it.
    // False when the burst is to be dropped with its link.
    bool beginBurst(Link& link, Clock::time_point now);
    void flush(Link& link, Direction& direction, Clock::time_point now);
    void endTimedHold();
    void endHolds();
    // The next moment after now at which something falls due, or max() for none; what is due
    // already waits for its socket.
    Clock::time_point nextDeadline(Clock::time_point now) const;
    void wake();

    const int upstreamPort_;
    int listener_ = -1;
    int wakeFd_ = -1;
    int port_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable resetDone_;
    bool stop_ = false;
    long resetsRequested_ = 0;
    long resetsDone_ = 0;
    std::chrono::microseconds delay_{0};
    long bursts_ = 0;
    long cutAt_ = 0;  // the value of bursts_ whose burst is dropped; 0 for none
    long holdAt_ = 0; // the value of bursts_ whose burst begins the hold; 0 for none
    int holdMs_ = -1; // how long that hold lasts; < 0 until release()
    bool holdActive_ = false;
    Clock::time_point holdUntil_ = Clock::time_point::max();
    int newLinksHoldFrom_ = 0;
    std::vector<std::unique_ptr<Link>> links_;
    std::thread thread_;
};
