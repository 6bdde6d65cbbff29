#pragma once
// Waiting, with the event loop running, until a program has stopped talking to the database
// server through a relay.
#include "LinkRelay.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

// Back once the relay has passed no new burst of the client for quietMs: whatever the program was
// asking of the server has been asked, and a hold or a cut armed now falls on its next request.
inline void waitForQuietLink(const LinkRelay& relay, int quietMs) {
    for (long seen = -1; seen != relay.bursts();) {
        seen = relay.bursts();
        const QDeadlineTimer quiet(quietMs);
        while (!quiet.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}
