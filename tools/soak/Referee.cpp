/*
 * Tallies the soak's traffic and judges each reply. A reply that comes after the gate's patience
 * and releases the card is a late release. A refusal while the database was away is tolerated, and
 * any other mismatch is listed as a wrong answer. Waits are recorded as turnstiles get replies.
 * Those past their bound are reported once: when they become overdue, or on the reply when they
 * were not reported yet. Fault and slow-link periods are kept as begin and end pairs whose end is
 * invalid while they last. faultEnds and slowLinkEnds change the last pair, so each must follow
 * its begins call.
 */
#include "Referee.h"

namespace soak {

namespace {
QString clock(const QDateTime& at) {
    return at.toString(QStringLiteral("HH:mm:ss.zzz"));
}
} // namespace

void Referee::faultBegins() {
    faults_.emplace_back(QDateTime::currentDateTime(), QDateTime());
}

void Referee::faultEnds() {
    // back() on an empty list is undefined, so a faultBegins must come first.
    faults_.back().second = QDateTime::currentDateTime();
}

bool Referee::databaseAway(const QDateTime& at) const {
    for (const auto& [from, to] : faults_)
        if (at >= from && (!to.isValid() || at <= to.addSecs(kGraceSeconds))) return true;
    return false;
}

void Referee::judge(const QString& gate, const Card& card, const QString& reply, const QDateTime& sentAt,
                    bool stray, const QDateTime& patienceEndsAt) {
    const QDateTime now = QDateTime::currentDateTime();
    ++replies_;
    if (stray) ++strays_;
    ++byReply_[reply];
    // This is checked before the card's expected outcome, so even a release the card deserves
    // counts as wrong once it comes after the gate gave up. It returns so that it is listed only
    // once.
    if (reply == replyText(Outcome::Liberado) && now > patienceEndsAt) {
        ++lateReleases_;
        wrongAnswers_ << QStringLiteral(
                             "%1: comanda %2 read at %3, released at %4, %5 ms after the gate gave "
                             "the read up")
                             .arg(gate, card.chip, clock(sentAt), clock(now))
                             .arg(patienceEndsAt.msecsTo(now));
        return;
    }
    if (reply == replyText(card.expected)) return;
    // A decision that met the lost server answers "Acesso Negado"; any other answer that is not
    // the card's own carries another card's outcome.
    if (reply == replyText(Outcome::Negado) && (databaseAway(sentAt) || databaseAway(now))) {
        ++faultRefusals_;
        return;
    }
    wrongAnswers_ << QStringLiteral("%1: comanda %2 read at %3, answered at %4%5 \"%6\", expected \"%7\"")
                         .arg(gate, card.chip, clock(sentAt), clock(now),
                              stray ? QStringLiteral(" (after the guest gave up)") : QString(), reply,
                              replyText(card.expected));
}

void Referee::unasked(const QString& gate, const QString& reply, int connection) {
    ++replies_;
    ++byReply_[reply];
    // It is counted among the replies and by its text like any other reply, and also listed as
    // wrong.
    wrongAnswers_ << QStringLiteral("%1: \"%2\" at %3 on connection %4, which carried no read")
                         .arg(gate, reply, clock(QDateTime::currentDateTime()))
                         .arg(connection);
}

void Referee::waited(const QString& gate, const QDateTime& since, bool reported) {
    const QDateTime now = QDateTime::currentDateTime();
    // Every answered wait is counted here, including those already reported as late.
    longestWaitMs_ = std::max(longestWaitMs_, since.msecsTo(now));
    waits_.push_back({since, now});
    // A wait that checkWaiting already reported through unanswered is not listed a second time.
    if (!reported && overdue(since, now)) late(gate, since, now, true);
}

void Referee::unanswered(const QString& gate, const QDateTime& since) {
    const QDateTime now = QDateTime::currentDateTime();
    waits_.push_back({since, now});
    late(gate, since, now, false);
}

qint64 Referee::boundMs(const QDateTime& since) const {
    // A wait that began on a slow link gets that link's bound, for instance 12000 ms; any other
    // gets 90000 ms.
    return slowLinkBoundMs(since).value_or(kMaxWaitSeconds * 1000LL);
}

bool Referee::overdue(const QDateTime& since, const QDateTime& now) const {
    // The comparison is strict: with a 12000 ms bound, 12000 ms is in time and 12001 ms is
    // overdue.
    return since.msecsTo(now) > boundMs(since);
}

void Referee::late(const QString& gate, const QDateTime& since, const QDateTime& until, bool answered) {
    const std::optional<qint64> slow = slowLinkBoundMs(since);
    if (slow) ++slowWaits_;
    wrongAnswers_ << QStringLiteral("%1: no reply %2 (%3 s)%4")
                         .arg(gate, answered ? QStringLiteral("from %1 to %2").arg(clock(since), clock(until))
                                             : QStringLiteral("since %1").arg(clock(since)))
                         .arg(since.msecsTo(until) / 1000.0, 0, 'f', 1)
                         .arg(slow ? QStringLiteral(" on the slow link, more than %1 s").arg(*slow / 1000.0)
                                   : QString());
}

void Referee::slowLinkBegins(qint64 boundMs, const QDateTime& at) {
    slowLinks_.push_back({at, QDateTime(), boundMs});
}

void Referee::slowLinkEnds(const QDateTime& at) {
    slowLinks_.back().ends = at;
}

std::optional<qint64> Referee::slowLinkBoundMs(const QDateTime& since) const {
    for (const SlowLink& link : slowLinks_)
        if (since >= link.begins && (!link.ends.isValid() || since <= link.ends)) return link.boundMs;
    return std::nullopt;
}

qint64 Referee::longestWaitMs(const QDateTime& from, const QDateTime& to) const {
    qint64 longest = 0;
    for (const Wait& w : waits_)
        if (w.since < to && w.until > from) longest = std::max(longest, w.since.msecsTo(w.until));
    return longest;
}

QStringList Referee::summary(int patienceSeconds) const {
    QStringList lines;
    lines << QStringLiteral(
                 "reads sent                 %1 (resent after a rebuild or reset: %2, superseded by "
                 "a newer read: %3, given up after %4 s without a reply: %5)")
                 .arg(reads_)
                 .arg(resends_)
                 .arg(superseded_)
                 .arg(patienceSeconds)
                 .arg(givenUp_);
    lines << QStringLiteral("other traffic              %1 reads ended by a trailer, %2 status frames (while "
                            "the turnstile's read was outstanding: %3)")
                 .arg(trailers_)
                 .arg(statuses_)
                 .arg(statusesDuringRead_);
    lines << QStringLiteral("replies                    %1 (to a read its guest had given up: %2)")
                 .arg(replies_)
                 .arg(strays_);
    for (const auto& [reply, count] : byReply_)
        lines << QStringLiteral("  %1  %2").arg(count, 8).arg(reply);
    lines << QStringLiteral("refusals during faults     %1 (\"Acesso Negado\" while the database was away)")
                 .arg(faultRefusals_);
    lines << QStringLiteral("longest wait for a reply   %1 s (a turnstile reading, from its first read "
                            "left without one)")
                 .arg(longestWaitMs_ / 1000.0, 0, 'f', 1);
    lines << QStringLiteral(
                 "wrong or late answers      %1 (releases after the gate gave the read up: %2, waits "
                 "on the slow link past its bound: %3)")
                 .arg(wrongAnswers_.size())
                 .arg(lateReleases_)
                 .arg(slowWaits_);
    return lines;
}

} // namespace soak
