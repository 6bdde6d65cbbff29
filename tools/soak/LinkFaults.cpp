// The faults the soak puts on the program's database link, through the relay between the
// program and the server.
#include "DatabaseFaults.h"
#include "Soak.h"

#include <QDeadlineTimer>

namespace soak {

namespace {
// The link counts as quiet after this long without a burst.
constexpr int kQuietLinkMs = 500;
// The last read of a turnstile's busy pace comes within this long of a change of pace.
constexpr int kBusyReadsEndMs = Turnstile::kBusyPace[1] + 100;
} // namespace

bool DatabaseFaults::linkQuiet() {
    for (int tries = 0; tries < 20; ++tries) {
        const long before = relay_.bursts();
        runEvents(kQuietLinkMs);
        if (relay_.bursts() == before) return true;
    }
    return false;
}

long DatabaseFaults::decisionBursts(const Card& card) {
    Turnstile& reader = turnstiles_.first();
    const long before = relay_.bursts();
    const long answered = reader.answered();
    if (!reader.readCard(card)) return 0;
    if (!within(kCallBoundSeconds * 1000, [&] { return reader.answered() > answered; })) return 0;
    // Whatever the decision still sends after its reply is counted too.
    if (!linkQuiet()) return 0;
    return relay_.bursts() - before;
}

void DatabaseFaults::slowLink(int seconds, const Card& card) {
    DatabaseFault fault{DatabaseFault::Kind::SlowLink,
                        seconds,
                        {},
                        {},
                        {},
                        true,
                        QStringLiteral("link %1 ms each way %2 s, %3 reading comanda %4 every %5 s")
                            .arg(kSlowLinkDelayMs)
                            .arg(seconds)
                            .arg(turnstiles_.first().name(), card.chip)
                            .arg(kRepeatMs / 1000.0)};
    say(QStringLiteral("slowing the database link: ") + fault.what);
    // The venue goes quiet first: the reads of its busy pace are answered before the link slows.
    turnstiles_.setPaceOfOthers(kQuietPace[0], kQuietPace[1]);
    pass(kBusyReadsEndMs);
    within(10000, [&] { return turnstiles_.idle(); });
    fault.begins = QDateTime::currentDateTime();
    relay_.setDelayMs(kSlowLinkDelayMs);
    referee_.slowLinkBegins(kSlowLinkWaitBoundMs);
    turnstiles_.first().repeat(card, kRepeatMs);
    pass(seconds * 1000);
    turnstiles_.first().stopRepeating();
    turnstiles_.setPaceOfOthers(Turnstile::kBusyPace[0], Turnstile::kBusyPace[1]);
    referee_.slowLinkEnds();
    relay_.setDelayMs(0);
    fault.ends = QDateTime::currentDateTime();
    fault.settled = fault.ends.addSecs(kCatchUpSeconds);
    say(QStringLiteral("database link back to its pace"));
    faults_.push_back(fault);
}

void DatabaseFaults::freeze(const Card& card) {
    say(QStringLiteral("counting the calls of a decision, the venue paused after a connection rebuild"));
    Turnstile& reader = turnstiles_.first();
    turnstiles_.pause();
    // Every read outstanding answered or given up; then the next rebuild, which the program
    // runs every 30 s, and the link quiet after it.
    within(10000, [&] { return turnstiles_.idle(); });
    const int connections = reader.connections();
    bool ready = within(40000, [&] { return reader.connections() > connections; }) && linkQuiet();
    // The same count twice in a row: no other work of the program came between.
    long bursts = 0;
    bool agreed = false;
    for (int tries = 0; ready && !agreed && tries < 5; ++tries) {
        const long previous = bursts;
        bursts = decisionBursts(card);
        agreed = bursts > 0 && bursts == previous;
    }
    ready = ready && agreed;

    DatabaseFault fault{
        DatabaseFault::Kind::Freeze,
        kFreezeSeconds,
        QDateTime::currentDateTime(),
        {},
        {},
        false,
        QStringLiteral("link held %1 s from call %2 of %2 of the next decision of %3 on comanda %4")
            .arg(kFreezeSeconds)
            .arg(bursts)
            .arg(reader.name(), card.chip)};
    say(QStringLiteral("holding the database link: ") + fault.what);
    referee_.faultBegins();
    if (ready) {
        relay_.holdFromBurst(static_cast<int>(bursts), kFreezeSeconds * 1000);
        fault.injected =
            reader.readCard(card) && within(kCallBoundSeconds * 1000, [&] { return relay_.holding(); });
    }
    turnstiles_.resume();
    within((kFreezeSeconds + 5) * 1000, [&] { return !relay_.holding(); });
    relay_.release();
    referee_.faultEnds();
    fault.ends = QDateTime::currentDateTime();
    // The held call is given up at the decision's bound; the wait and the reopen follow.
    fault.settled = fault.begins.addSecs(kCallBoundSeconds + kReconnectWaitSeconds + kCatchUpSeconds);
    say(fault.injected ? QStringLiteral("database link released")
                       : QStringLiteral("the link could not be held"));
    faults_.push_back(fault);
}

} // namespace soak
