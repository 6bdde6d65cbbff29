#pragma once
// One simulated turnstile of the soak: a controller whose guests read cards at random moments,
// one read outstanding at a time, and that misbehaves in its own way. A guest waits for the
// reply as long as the gate's patience, then taps the card again or walks on and the next
// guest reads, within moments. Every reply is judged against the newest read on the connection
// it came on.
#include "Gate.h"
#include "Referee.h"
#include "SimulatedController.h"
#include "Venue.h"

#include <QObject>
#include <QTimer>
#include <map>
#include <optional>
#include <random>

namespace soak {

class Turnstile : public QObject {
    Q_OBJECT
public:
    enum class Behaviour {
        Plain,      // one whole frame per read
        Split,      // each read in two writes
        Garbage,    // noise before every read
        Joined,     // now and then two reads in one write: only the newer is answered
        Resets,     // now and then ends its connection with a reset
        SlowReader, // now and then leaves the replies unread for a while
        Flood,      // now and then sends a megabyte of noise
        Trailer,    // ends every read's frame with a trailer in the same write: CR LF, a NUL,
                    // CR LF, a second end byte, in turn
        Status,     // sends status frames at random moments, also while its read is outstanding
    };

    Turnstile(QString name, Behaviour behaviour, Venue& venue, Referee& referee, unsigned seed,
              int patienceMs = kPatienceMs);
    static constexpr int kPatienceMs = 5000;

    bool listen() { return sim_.listen(); }
    quint16 port() const { return sim_.port(); }
    const QString& name() const { return name_; }

    // Reads go on while started; a stopped turnstile still waits for the answer to its last read.
    void start();
    void stop();
    bool running() const { return running_; }
    // The time from one moment of the turnstile to its next, drawn between the two: about one
    // read a second by default.
    void setPace(int minMs, int maxMs);
    static constexpr int kBusyPace[] = {500, 1500};
    // A card left lying on the reader: the card is read again every `everyMs`, whether the
    // last read was answered or not, until stopRepeating(). Only the newest read may be
    // answered; the turnstile reports no waits meanwhile, since its reads follow each other
    // faster than any answer.
    void repeat(const Card& card, int everyMs);
    void stopRepeating();
    // Reads the card now, when no read is outstanding and the program is connected.
    bool readCard(const Card& card);
    // The replies to its own reads so far, and the program's connections to it.
    long answered() const { return answered_; }
    int connections() const { return sim_.connectionsAccepted(); }
    // A turnstile whose row is switched off expects no answers until it is switched on again.
    void setExpectingAnswers(bool expecting);
    bool idle() const { return !gate_.waiting(); }
    // Counts a turnstile that has read without any reply for longer than its bound, once.
    void checkWaiting();

private:
    struct Read {
        Card card;
        QDateTime sentAt;         // first sent
        QDateTime patienceEndsAt; // the gate gives it up then
    };
    void readNow();
    void send(const QByteArray& before, int splitAt);
    // The read outstanding went out now on its connection, with `extraMs` of patience for a
    // read that goes in two writes.
    void sentOnConnection(int extraMs = 0);
    void replied(const QString& reply);
    void stray(const QString& reply, int connection);
    void gotReply();
    void misbehave();
    // A frame of the controller's own that is no card read: it asks nothing and changes no read.
    void sendStatus();

    QString name_;
    Behaviour behaviour_;
    Venue& venue_;
    Referee& referee_;
    std::mt19937 random_;
    sim::SimulatedController sim_;
    sim::Gate gate_{sim_};
    QTimer next_;
    QTimer repeat_;
    QTimer status_;
    int patienceMs_;
    int paceMs_[2] = {kBusyPace[0], kBusyPace[1]};
    bool running_ = false;
    bool repeating_ = false;
    long answered_ = 0;
    int trailers_ = 0; // reads sent with a trailer
    int statuses_ = 0; // status frames sent
    bool expecting_ = true;
    Card card_;                    // the card of the last read
    std::optional<Card> older_;    // the joined read that a newer one superseded
    std::map<int, Read> newestOn_; // by connection: the newest read it carried
    QDateTime readingSince_;       // the first read since the last reply
    bool reportedLate_ = false;
    Outcome lastExpected_ = Outcome::SemCadastro;
};

} // namespace soak
