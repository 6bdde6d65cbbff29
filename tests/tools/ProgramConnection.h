#pragma once
// The program's side of one connection to a simulated controller, for the tools' suites: the
// bytes it got, the comandas of the card reads among them and the texts of its other reads, and
// replies sent on it.
#include "SimulatedController.h"
#include "turnstile/FrameAssembler.h"
#include "turnstile/codec.h"

#include <QStringList>
#include <QTcpSocket>

class ProgramConnection {
public:
    explicit ProgramConnection(quint16 port) {
        QObject::connect(&socket_, &QTcpSocket::readyRead, [this] {
            const QByteArray bytes = socket_.readAll();
            received += bytes;
            frames_.append(bytes, 0, 0);
            for (const FrameAssembler::Frame& f : frames_.takeFrames()) {
                const QString text = unwrapFrame(f.bytes);
                if (isCardReadRequest(text))
                    reads << extractComanda(text);
                else
                    others << text;
            }
        });
        socket_.connectToHost(QHostAddress::LocalHost, port);
        connected_ = socket_.waitForConnected(10000);
    }
    bool connected() const { return connected_; }
    void reply(const QString& text) {
        socket_.write(sim::SimulatedController::frame(text));
        socket_.flush();
    }
    void close() { socket_.disconnectFromHost(); }

    QByteArray received;
    QStringList reads;
    QStringList others;

private:
    QTcpSocket socket_;
    FrameAssembler frames_;
    bool connected_ = false;
};
