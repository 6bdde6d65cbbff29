#pragma once
// Judges every reply of the soak against what the shop implies for the read it answers, and
// keeps the figures of the summary.
#include "Venue.h"

#include <QDateTime>
#include <QStringList>
#include <map>
#include <optional>
#include <vector>

namespace soak {

class Referee {
public:
    // The database server goes away now (stopped, or paused with its connections open), and is
    // back now. A decision that meets it fails closed: the card is refused with "Acesso Negado",
    // which is accepted for any card read while the server is away and until kGraceSeconds
    // after it is back (the program's 30-second wait and its reopen).
    void faultBegins();
    void faultEnds();
    static constexpr int kGraceSeconds = 60;
    // The longest a turnstile that keeps reading may go without any reply. The worst the
    // program does by design is a stall of the server that outlasts its wait: the call bound
    // (10 s), the 30-second wait, a reopen that fails after the connect timeout (10 s) and the
    // next statement's attach, which the server answers once it goes on; the soak's stalls
    // are short enough for that to stay under a minute. A connection rebuild that swallowed
    // the read, and the reads queued meanwhile, come on top.
    static constexpr int kMaxWaitSeconds = 90;

    void sent() { ++reads_; }
    void resent() { ++resends_; }
    void superseded() { ++superseded_; }
    void gaveUp() { ++givenUp_; }
    // Traffic that is no read: a trailer after a read's frame, and a status frame, sent while a
    // read of its turnstile was outstanding or not. Neither changes what a reply is judged
    // against.
    void trailerSent() { ++trailers_; }
    void statusSent(bool readOutstanding) {
        ++statuses_;
        if (readOutstanding) ++statusesDuringRead_;
    }
    // A reply that came on a connection whose newest read was `card`, first sent at `sentAt`;
    // `stray` when the guest had given that read up. The gate gives a read up at
    // `patienceEndsAt` (its patience from the moment the read last went out): a release that
    // comes later reaches a gate that no longer waits for it, and lets whoever stands there
    // pass.
    void judge(const QString& gate, const Card& card, const QString& reply, const QDateTime& sentAt,
               bool stray, const QDateTime& patienceEndsAt);
    // A reply on a connection that carried no read: it answers nothing that was asked there.
    void unasked(const QString& gate, const QString& reply, int connection);
    // A turnstile reading since `since` got a reply; `reported` when it was counted as late
    // already.
    void waited(const QString& gate, const QDateTime& since, bool reported);
    // A wait that began at `since` has gone past its bound by `now`: kMaxWaitSeconds, or the
    // slow link's bound when it began on the slow link.
    bool overdue(const QDateTime& since, const QDateTime& now = QDateTime::currentDateTime()) const;
    // A turnstile reading since `since` is overdue and still has no reply.
    void unanswered(const QString& gate, const QDateTime& since);

    // The database link is slow from now on, until slowLinkEnds(): a turnstile that begins to
    // read in that time must get a reply within boundMs. The turnstile whose reader repeats its
    // read meanwhile reports no waits.
    void slowLinkBegins(qint64 boundMs, const QDateTime& at = QDateTime::currentDateTime());
    void slowLinkEnds(const QDateTime& at = QDateTime::currentDateTime());

    // The longest wait for a reply of a turnstile reading at some moment from `from` to `to`.
    qint64 longestWaitMs(const QDateTime& from, const QDateTime& to) const;

    long replies() const { return replies_; }
    int wrong() const { return static_cast<int>(wrongAnswers_.size()); }
    QStringList summary(int patienceSeconds) const;
    const QStringList& wrongAnswers() const { return wrongAnswers_; }

private:
    struct Wait {
        QDateTime since;
        QDateTime until;
    };
    struct SlowLink {
        QDateTime begins;
        QDateTime ends; // invalid while it lasts
        qint64 boundMs;
    };
    bool databaseAway(const QDateTime& at) const;
    // The bound on a wait that began at `since`, when the link was slow then.
    std::optional<qint64> slowLinkBoundMs(const QDateTime& since) const;
    qint64 boundMs(const QDateTime& since) const;
    void late(const QString& gate, const QDateTime& since, const QDateTime& until, bool answered);

    std::vector<std::pair<QDateTime, QDateTime>> faults_;
    std::vector<SlowLink> slowLinks_;
    std::vector<Wait> waits_;
    long reads_ = 0;
    long replies_ = 0;
    long strays_ = 0;
    long resends_ = 0;
    long superseded_ = 0;
    long givenUp_ = 0;
    long trailers_ = 0;
    long statuses_ = 0;
    long statusesDuringRead_ = 0;
    long faultRefusals_ = 0;
    long lateReleases_ = 0;
    long slowWaits_ = 0;
    qint64 longestWaitMs_ = 0;
    std::map<QString, long> byReply_;
    QStringList wrongAnswers_;
};

} // namespace soak
