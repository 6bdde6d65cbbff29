/*
 * Carries one card read at a time through the controller. read() sends the frame and starts the
 * patience. take() matches each reply to the read by connection number. connectionClosed() and
 * resendWhenAlone() move a read to a newer connection once that connection is the only one open.
 * patienceRunOut() gives the read up. waiting_, comanda_ and sentOn_ are shared by all of them,
 * and forget() ends a read both on a reply and on a timeout.
 */
#include "Gate.h"

#include "turnstile/codec.h"

namespace sim {

Gate::Gate(SimulatedController& controller, QObject* parent) : QObject(parent), controller_(controller) {
    patience_.setSingleShot(true);
    // Never before its time, as a coarse timer may: a reply that comes in time finds the read.
    patience_.setTimerType(Qt::PreciseTimer);
    connect(&patience_, &QTimer::timeout, this, &Gate::patienceRunOut);
    connect(&controller_, &SimulatedController::replyReceived, this, &Gate::take);
    connect(&controller_, &SimulatedController::connectionAccepted, this, &Gate::resendWhenAlone);
    connect(&controller_, &SimulatedController::connectionClosed, this, &Gate::connectionClosed);
}

QByteArray Gate::frameOf(const QString& comanda) {
    return SimulatedController::frame(cardReadRequest(comanda));
}

void Gate::read(const QString& comanda, const QByteArray& before, int splitAt) {
    waiting_ = true;
    comanda_ = comanda;
    sentAt_ = QDateTime::currentDateTime();
    clock_.start();
    // With no connection, sentOn_ stays 0, so no patience starts below and the wait stands still
    // until resendWhenAlone() sends the read.
    sentOn_ = controller_.isConnected() ? controller_.connectionsAccepted() : 0;
    const QByteArray bytes = before + frameOf(comanda) + trailer_;
    if (splitAt > 0)
        controller_.sendSplit(bytes, splitAt);
    else
        controller_.sendRaw(bytes);
    // A split write gets kSplitPauseMs on top, for example 5000 plus that pause.
    if (sentOn_ != 0) waitForReply(patienceMs_ + (splitAt > 0 ? SimulatedController::kSplitPauseMs : 0));
}

void Gate::forget() {
    waiting_ = false;
    patience_.stop();
}

void Gate::waitForReply(int ms) {
    if (patienceMs_ > 0) patience_.start(ms);
}

void Gate::take(const QString& reply, int connection) {
    // A read sent on connection 3 turns a late reply on connection 2 into a stray, even while
    // waiting.
    if (!waiting_ || connection != sentOn_) {
        emit stray(reply, connection);
        return;
    }
    // Measured from the last read() call, since a resend does not restart clock_.
    const qint64 waitedUs = clock_.nsecsElapsed() / 1000;
    forget();
    emit replied(comanda_, reply, waitedUs);
}

void Gate::connectionClosed() {
    if (!waiting_) return;
    // While other connections stay open, resendWhenAlone() returns early and the old patience
    // timer keeps running.
    if (controller_.isConnected()) return resendWhenAlone();
    sentOn_ = 0;
    patience_.stop();
    emit strandedRead(comanda_);
}

void Gate::resendWhenAlone() {
    if (!waiting_ || !controller_.isConnected() || controller_.openConnections() != 1) return;
    // The read already went out on this connection, so it is not sent twice.
    if (sentOn_ == controller_.connectionsAccepted()) return;
    sentOn_ = controller_.connectionsAccepted();
    emit resent(comanda_);
    controller_.sendRaw(frameOf(comanda_) + trailer_);
    waitForReply(patienceMs_);
}

void Gate::patienceRunOut() {
    forget();
    emit gaveUp(comanda_);
}

} // namespace sim
