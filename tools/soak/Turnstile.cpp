#include "Turnstile.h"

namespace soak {

Turnstile::Turnstile(QString name, Behaviour behaviour, Venue& venue, Referee& referee, unsigned seed,
                     int patienceMs)
    : name_(std::move(name)), behaviour_(behaviour), venue_(venue), referee_(referee), random_(seed),
      patienceMs_(patienceMs), card_{QString(), Outcome::SemCadastro} {
    // Guests come at their own moments: coarse timers would gather the turnstiles' reads on
    // the same instants.
    next_.setSingleShot(true);
    next_.setTimerType(Qt::PreciseTimer);
    repeat_.setTimerType(Qt::PreciseTimer);
    connect(&next_, &QTimer::timeout, this, &Turnstile::readNow);
    connect(&repeat_, &QTimer::timeout, this, [this] {
        if (!sim_.isConnected()) return;
        if (gate_.waiting()) referee_.superseded();
        referee_.sent();
        send({}, 0);
    });
    // Status frames come at the venue's pace, whatever the program is busy with: a read, a
    // stalled or lost database.
    status_.setSingleShot(true);
    connect(&status_, &QTimer::timeout, this, [this] {
        sendStatus();
        status_.start(std::uniform_int_distribution<int>(kBusyPace[0], kBusyPace[1])(random_));
    });
    gate_.setPatience(patienceMs);
    connect(&gate_, &sim::Gate::replied, this,
            [this](const QString&, const QString& reply) { replied(reply); });
    connect(&gate_, &sim::Gate::stray, this, &Turnstile::stray);
    connect(&gate_, &sim::Gate::resent, this, [this] {
        referee_.resent();
        older_.reset();
        sentOnConnection();
    });
    // The guest taps the card again, or walks on and the next one reads, within moments, also
    // at a quiet pace.
    connect(&gate_, &sim::Gate::gaveUp, this, [this] {
        referee_.gaveUp();
        older_.reset();
        if (running_ && !repeating_)
            next_.start(std::uniform_int_distribution<int>(kBusyPace[0], kBusyPace[1])(random_));
    });
}

void Turnstile::start() {
    running_ = true;
    // About one read a second, at random moments.
    next_.start(std::uniform_int_distribution<int>(200, 1800)(random_));
    if (behaviour_ == Behaviour::Status)
        status_.start(std::uniform_int_distribution<int>(200, 1800)(random_));
}

void Turnstile::stop() {
    running_ = false;
    next_.stop();
    status_.stop();
}

void Turnstile::setPace(int minMs, int maxMs) {
    paceMs_[0] = minMs;
    paceMs_[1] = maxMs;
}

void Turnstile::repeat(const Card& card, int everyMs) {
    repeating_ = true;
    next_.stop();
    card_ = card;
    lastExpected_ = card.expected;
    readingSince_ = QDateTime();
    reportedLate_ = false;
    repeat_.start(everyMs);
}

void Turnstile::stopRepeating() {
    repeating_ = false;
    repeat_.stop();
    readingSince_ = QDateTime();
    reportedLate_ = false;
    if (running_) next_.start(std::uniform_int_distribution<int>(paceMs_[0], paceMs_[1])(random_));
}

bool Turnstile::readCard(const Card& card) {
    if (gate_.waiting() || !sim_.isConnected()) return false;
    card_ = card;
    lastExpected_ = card.expected;
    referee_.sent();
    send({}, 0);
    if (!readingSince_.isValid()) readingSince_ = gate_.sentAt();
    return true;
}

void Turnstile::send(const QByteArray& before, int splitAt) {
    if (behaviour_ == Behaviour::Trailer) {
        static const QByteArray kTrailers[] = {"\r\n", QByteArray(1, '\0'), "\r\n", "\x03"};
        gate_.setTrailer(kTrailers[trailers_++ % std::size(kTrailers)]);
        referee_.trailerSent();
    }
    gate_.read(card_.chip, before, splitAt);
    sentOnConnection(splitAt > 0 ? sim::SimulatedController::kSplitPauseMs : 0);
    // Within the few milliseconds in which the program may still be deciding the read.
    if (behaviour_ == Behaviour::Status)
        QTimer::singleShot(std::uniform_int_distribution<int>(0, 10)(random_), Qt::PreciseTimer, this,
                           &Turnstile::sendStatus);
}

void Turnstile::sendStatus() {
    if (!sim_.isConnected()) return;
    referee_.statusSent(gate_.waiting());
    sim_.sendRaw(sim::SimulatedController::frame(QStringLiteral("01+STAT+00]%1]").arg(++statuses_)));
}

void Turnstile::setExpectingAnswers(bool expecting) {
    expecting_ = expecting;
    if (!expecting) {
        // Whatever was on its way is lost with the connection.
        gate_.forget();
        older_.reset();
        readingSince_ = QDateTime();
    }
}

void Turnstile::readNow() {
    if (!running_) return;
    if (expecting_ && !gate_.waiting() && sim_.isConnected()) {
        // Each read of a kind other than the one before: an answer meant for the previous card
        // never passes for this one's.
        card_ = venue_.cardUnlike(lastExpected_);
        lastExpected_ = card_.expected;
        std::uniform_int_distribution<int> chance(0, 9);
        QByteArray before;
        switch (behaviour_) {
        case Behaviour::Garbage:
            before = sim::SimulatedController::kNoise;
            break;
        case Behaviour::Joined:
            if (chance(random_) < 3) {
                const Card first = venue_.cardUnlike(card_.expected);
                before = sim::Gate::frameOf(first.chip);
                older_ = first;
                referee_.sent();
            }
            break;
        default:
            break;
        }
        referee_.sent();
        const auto size = static_cast<int>(before.size() + sim::Gate::frameOf(card_.chip).size());
        send(before,
             behaviour_ == Behaviour::Split ? std::uniform_int_distribution<int>(1, size - 1)(random_) : 0);
        if (!readingSince_.isValid()) readingSince_ = gate_.sentAt();
        misbehave();
    }
    next_.start(std::uniform_int_distribution<int>(paceMs_[0], paceMs_[1])(random_));
}

void Turnstile::misbehave() {
    std::uniform_int_distribution<int> chance(0, 99);
    switch (behaviour_) {
    case Behaviour::Resets:
        // The read just sent may be lost with the connection; it is sent again on the next one.
        if (chance(random_) < 3) QTimer::singleShot(50, &sim_, [this] { sim_.resetConnection(); });
        break;
    case Behaviour::SlowReader:
        if (chance(random_) < 10) {
            sim_.setReadingPaused(true);
            QTimer::singleShot(3000, &sim_, [this] { sim_.setReadingPaused(false); });
        }
        break;
    case Behaviour::Flood:
        if (chance(random_) < 2) sim_.sendFlood(1024 * 1024, 'Z');
        break;
    default:
        break;
    }
}

void Turnstile::sentOnConnection(int extraMs) {
    if (gate_.connection() != 0)
        newestOn_[gate_.connection()] = {card_, gate_.sentAt(),
                                         QDateTime::currentDateTime().addMSecs(patienceMs_ + extraMs)};
}

void Turnstile::replied(const QString& reply) {
    // Two joined reads arrive together: only the newer may be answered.
    if (older_) referee_.superseded();
    older_.reset();
    ++answered_;
    // The gate took the reply, so it came on the connection that carried the read, in time.
    const auto read = newestOn_.find(gate_.connection());
    referee_.judge(name_, card_, reply, gate_.sentAt(), false,
                   read != newestOn_.end() ? read->second.patienceEndsAt : QDateTime::currentDateTime());
    gotReply();
}

void Turnstile::stray(const QString& reply, int connection) {
    // The late answer to a read its guest gave up: it must still be that read's, the newest the
    // connection carried.
    const auto read = newestOn_.find(connection);
    if (read == newestOn_.end())
        referee_.unasked(name_, reply, connection);
    else
        referee_.judge(name_, read->second.card, reply, read->second.sentAt, true,
                       read->second.patienceEndsAt);
    gotReply();
}

void Turnstile::gotReply() {
    if (readingSince_.isValid()) referee_.waited(name_, readingSince_, reportedLate_);
    readingSince_ = QDateTime();
    reportedLate_ = false;
}

void Turnstile::checkWaiting() {
    if (!readingSince_.isValid() || reportedLate_ || !referee_.overdue(readingSince_)) return;
    reportedLate_ = true;
    referee_.unanswered(name_, readingSince_);
}

} // namespace soak
