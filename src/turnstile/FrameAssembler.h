#pragma once
// The receive buffer of one turnstile connection: bytes of successive reads are joined into
// frames (start byte, length low byte first, payload, checksum, end byte). Bytes that cannot
// start a frame are dropped; a frame whose end byte is not where its length puts it is no frame,
// and the search goes on after its start byte. Where candidates overlap, the one complete first
// is the frame, however the bytes were cut into reads. Memory stays bounded whatever a
// controller sends.
#include <QByteArray>
#include <QByteArrayView>
#include <vector>

class FrameAssembler {
public:
    // A whole frame, and when its last byte came (on the caller's clock).
    struct Frame {
        QByteArray bytes;
        qint64 receivedAtMs = 0;
    };

    // The longest payload taken as a frame; a controller's requests are a few dozen bytes.
    static constexpr qsizetype kMaxPayload = 512;
    // Complete frames kept while they wait to be taken; older ones are counted, not kept.
    static constexpr size_t kMaxWaiting = 8;
    // How much of the dropped bytes is kept for display.
    static constexpr qsizetype kMaxDroppedSample = 256;

    // Bytes of a read, taken at nowMs.
    void append(QByteArrayView bytes, qint64 nowMs = 0);

    bool hasFrames() const { return !frames_.empty(); }
    // True when a card-read request waits among the frames.
    bool hasCardRead() const;
    // True when a card-read request waits, or bytes that may still become one have begun to come.
    bool readBegun() const { return hasCardRead() || !pending_.isEmpty(); }
    // The whole frames completed since the last take, oldest first.
    std::vector<Frame> takeFrames();
    // Complete frames that were lost to newer ones before they could be taken.
    qsizetype takeOverflow();

    // The bytes dropped since the last take (the first kMaxDroppedSample of them) and how many
    // there were in all.
    QByteArray takeDropped(qsizetype* count = nullptr);

    // Bytes held for a frame not complete yet.
    qsizetype pendingBytes() const { return pending_.size(); }

private:
    void noteDropped(QByteArrayView bytes);
    void extract(qint64 nowMs);

    QByteArray pending_;
    std::vector<Frame> frames_;
    qsizetype overflow_ = 0;
    QByteArray dropped_;
    qsizetype droppedCount_ = 0;
};
