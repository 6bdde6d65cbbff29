#pragma once
// The receive buffer of one turnstile connection: the reads a controller's bytes carry, however
// TCP cut or joined them. A read comes in one of two ways:
// - a standard frame (start byte, length low byte first, payload, checksum, end byte where the
//   length puts it, the checksum right) is taken as soon as its last byte is in, wherever it
//   stands: frames split over several reads are joined, frames in one read are taken apart, and
//   where candidates overlap, the one complete first wins (the inner one on a tie);
// - bytes that make no such frame are one read of the frame rules once no more bytes follow
//   within a short gap (controllers write a read at once): its text is what lies between its first
//   three and last two bytes, nothing of it validated. A controller whose firmware fills the length
//   or the checksum differently, or uses other start and end bytes, is answered all the same.
// A standard frame still missing bytes waits for them as long as its controller waits for the
// answer (a TCP segment retransmitted on a GPRS link comes seconds late), unless its bytes
// already end as a read does; that wait counts from the latest moment its first byte may have
// come, so that a piece taken late by a busy program is still waited for. Every read is dated by
// the earliest moment its first byte may have come. Memory stays bounded
// whatever a controller sends.
#include <QByteArray>
#include <QByteArrayView>
#include <vector>

class FrameAssembler {
public:
    // One read: its bytes (a frame, or what the frame rules read between gaps) and the earliest
    // moment its first byte may have come, on the caller's clock.
    struct Frame {
        QByteArray bytes;
        qint64 cameAtMs = 0;
        // False for bytes read by the frame rules after a gap.
        bool standard = true;
    };

    // The longest payload taken as a standard frame; a controller's requests are a few dozen bytes.
    static constexpr qsizetype kMaxPayload = 512;
    // The most bytes held for a read not complete yet; older ones are dropped.
    static constexpr qsizetype kMaxHeld = 1024;
    // Reads kept while they wait to be taken. When more come, a read that is no card-read request
    // goes first; requests are given up only to newer ones.
    static constexpr size_t kMaxWaiting = 8;
    // How much of the dropped bytes is kept for display.
    static constexpr qsizetype kMaxDroppedSample = 256;
    // Bytes that make no standard frame are one read once no byte has followed for this long.
    static constexpr qint64 kReadGapMs = 50;
    // A frame on its way whose bytes so far end with the end byte may be a whole read of another
    // firmware's framing: its rest is waited for this long after its last byte.
    static constexpr qint64 kEndedSegmentWaitMs = 1000;

    // segmentWaitMs: how long a standard frame on its way waits for its rest, from the latest moment
    // its first byte may have come.
    explicit FrameAssembler(qint64 segmentWaitMs = 5000) : segmentWaitMs_(segmentWaitMs) {}

    // Bytes taken in one receive: the earliest moment the first of them may have come, and when
    // the last one came.
    void append(QByteArrayView bytes, qint64 earliestMs, qint64 latestMs);
    // Makes a read of what is held once its gap has passed; nothing before settleDueAtMs().
    void settle(qint64 nowMs);
    // When settle() will have something to do; -1 while nothing is held.
    qint64 settleDueAtMs() const;

    bool hasFrames() const { return !frames_.empty(); }
    // True when a card-read request waits among the reads.
    bool hasCardRead() const;
    // A newer card read has begun to come since the reads were last taken: a request waits among
    // the reads, or bytes held could still become one, from a standard start byte or from
    // `start` (the first byte of this controller's reads). Bytes that cannot (a line end, a NUL,
    // a stray end byte, a status frame) are no newer read.
    bool requestBegun(char start) const;
    // The reads completed since the last take, oldest first.
    std::vector<Frame> takeFrames();
    // Card-read requests given up for newer ones before they could be taken.
    qsizetype takeOverflow();

    // The bytes dropped since the last take (the first kMaxDroppedSample of them) and how many
    // there were in all.
    QByteArray takeDropped(qsizetype* count = nullptr);

    // Bytes held for a read not complete yet.
    qsizetype pendingBytes() const { return held_.size(); }

private:
    // The held bytes up to `end` (and after the part before) came between earliestMs and latestMs.
    struct HeldPart {
        qsizetype end;
        qint64 earliestMs;
        qint64 latestMs;
    };

    void extract();
    void readHeld(qsizetype count);
    // Removes bytes from the front of what is held, with their dates.
    void dropHeld(qsizetype count);
    // The part of what is held that the byte at pos came with; null past the held bytes.
    const HeldPart* partAt(qsizetype pos) const;
    // The earliest moment the held byte at pos may have come.
    qint64 earliestAt(qsizetype pos) const;
    // The latest moment the held byte at pos may have come.
    qint64 latestAt(qsizetype pos) const;
    void keep(Frame frame);
    void noteDropped(QByteArrayView bytes);
    // Where a standard frame still missing bytes starts in what is held and may yet complete
    // (-1 when there is none), and whether its header is all there.
    struct InFlight {
        qsizetype pos;
        bool headerWhole;
    };
    InFlight segmentInFlight() const;
    // When the frame on its way at pos has waited long enough for its rest.
    qint64 segmentDueAtMs(qsizetype pos) const;

    qint64 segmentWaitMs_;
    QByteArray held_;
    std::vector<HeldPart> heldParts_;
    qint64 lastByteAtMs_ = 0;
    std::vector<Frame> frames_;
    qsizetype overflow_ = 0;
    QByteArray dropped_;
    qsizetype droppedCount_ = 0;
};
