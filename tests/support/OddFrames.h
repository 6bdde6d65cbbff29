#pragma once
// Card-read requests as controllers of other firmware frame them: any start byte, length field,
// checksum and end byte around the request text.
#include "turnstile/codec.h"

#include <QByteArray>
#include <cstdint>

namespace oddframes {

// The request for the comanda framed with the given start byte, length field and end byte; the
// checksum is the frame's own (over that length field and the text), or another when asked.
inline QByteArray request(const QString& comanda, uint8_t start, uint16_t length, bool ownChecksum, uint8_t end) {
    const QByteArray text = cardReadRequest(comanda).toLatin1();
    uint8_t sum = static_cast<uint8_t>(length & 0xFF) ^ static_cast<uint8_t>(length >> 8);
    for (char c : text)
        sum ^= static_cast<uint8_t>(c);
    QByteArray bytes;
    bytes += static_cast<char>(start);
    bytes += static_cast<char>(length & 0xFF);
    bytes += static_cast<char>(length >> 8);
    bytes += text;
    bytes += static_cast<char>(ownChecksum ? sum : sum ^ 0x5A);
    bytes += static_cast<char>(end);
    return bytes;
}

// The length field of a standard frame of that request.
inline uint16_t standardLength(const QString& comanda) {
    return static_cast<uint16_t>(cardReadRequest(comanda).size());
}

} // namespace oddframes
