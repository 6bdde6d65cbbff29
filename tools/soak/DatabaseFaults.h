#pragma once
// The faults the soak puts on the private database server, or on the program's link to it, while
// the turnstiles keep reading. An outage stops the server and starts it again: the client
// notices at once (a refused or broken link). A stall pauses it with its connections open
// (SIGSTOP) and resumes it (SIGCONT): a call in progress gets no answer at all until the
// program's own bound gives it up. A slow link delays every chunk on the relay between the
// program and the server, as a venue's Wi-Fi or a VPN to a distant server does, while one
// turnstile's reader repeats its read (a card left lying on it). A freeze holds the link from
// the last call of a decision on for longer than the call bound. Each fault runs the event loop
// while it lasts and is told to the referee.
#include "LinkRelay.h"
#include "Referee.h"
#include "Turnstiles.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <vector>

namespace soak {

struct DatabaseFault {
    enum class Kind { Outage, Stall, SlowLink, Freeze };
    Kind kind;
    int seconds;       // how long the server or the link was away or slow
    QDateTime begins;  // stopped, paused, slowed or held
    QDateTime ends;    // started again, resumed, or back to its pace
    QDateTime settled; // by the program's own bounds it answers as usual again by then
    bool injected;     // every step of the fault was done
    QString what;      // what was done, for the summary

    QString name() const;
};

class DatabaseFaults {
public:
    DatabaseFaults(QString serverScript, QString firebirdRoot, LinkRelay& relay, Turnstiles& turnstiles,
                   Referee& referee);

    void outage(int seconds);
    void stall(int seconds);
    // The link slowed by kSlowLinkDelayMs each way for `seconds`. The first turnstile reads
    // `card` every kRepeatMs meanwhile; the others read at a quiet pace, which the slow link
    // can carry.
    void slowLink(int seconds, const Card& card);
    // The link held for kFreezeSeconds from the last call of a decision of the first turnstile
    // on `card`, while the others go on reading. The venue pauses while the decision's calls are
    // counted: after a connection rebuild, so that neither a rebuild nor another read's decision
    // comes between.
    void freeze(const Card& card);

    // The last fault has settled: the next may begin, and the run may end.
    bool quiet() const;
    const std::vector<DatabaseFault>& all() const { return faults_; }

    // The program's bounds on a lost database connection: a call that gets no answer is given
    // up after 10 s, and the reopen follows a 30-second wait.
    static constexpr int kCallBoundSeconds = 10;
    static constexpr int kReconnectWaitSeconds = 30;
    // The slow link: 30 ms each way, the far end of a venue's network to its shop's server,
    // where a decision takes half a second to a second; a card left on a reader is read again
    // every 0.3 s. The other turnstiles read every one to three minutes each, some 0.26 reads a
    // second together: each of their reads costs its own decision and a turn of the repeating
    // reader, so the link is busy with them about a quarter of the time and what is measured is
    // whether the repeating reader keeps them waiting, not the link's capacity.
    static constexpr int kSlowLinkDelayMs = 30;
    static constexpr int kRepeatMs = 300;
    static constexpr int kQuietPace[] = {60000, 180000};
    // How long a turnstile reading on the slow link may wait for its reply: a few decisions.
    // The longest the program makes one wait by design is a read that meets the 30-second
    // rebuild's pass: the pass (some 4.5 s over 33 rows at 60 ms a round trip), then the reads
    // it held or dropped answered one after the other, each with a turn of the repeating reader
    // (about a second each), and a guest who gave up taps again within 1.5 s.
    static constexpr int kSlowLinkWaitBoundMs = 12000;
    // Longer than the call bound, so that the held call is given up and the connection lost.
    static constexpr int kFreezeSeconds = 15;

private:
    // Past the program's bounds, a while for the reads queued meanwhile to be answered.
    static constexpr int kCatchUpSeconds = 20;

    // Takes the server away and brings it back with the server script.
    void serverFault(DatabaseFault::Kind kind, int seconds, const char* away, const char* back);
    bool server(const char* command);
    // The client's bursts of one decision of the first turnstile on the card, any after the
    // reply included; 0 when it got no reply.
    long decisionBursts(const Card& card);
    // Runs the event loop until the relay has seen no burst for a while; false when it never
    // went quiet.
    bool linkQuiet();
    // Runs the event loop until the condition holds or the time is up, the turnstiles' waits
    // checked meanwhile; and for the whole time.
    bool within(int ms, const std::function<bool()>& condition);
    void pass(int ms);

    QString serverScript_;
    QString firebirdRoot_;
    LinkRelay& relay_;
    Turnstiles& turnstiles_;
    Referee& referee_;
    std::vector<DatabaseFault> faults_;
};

} // namespace soak
