#include "turnstile/FrameAssembler.h"

#include "turnstile/codec.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

namespace {
constexpr char kStx = 0x02;
constexpr char kEtx = 0x03;
constexpr qsizetype kHeader = 3;
constexpr qsizetype kTrailer = 2;
constexpr qsizetype kMaxFrame = kHeader + FrameAssembler::kMaxPayload + kTrailer;
// Bytes taken in at a time: every frame that completes inside them still has all of its bytes held.
constexpr qsizetype kStep = FrameAssembler::kMaxHeld - kMaxFrame;

// The length a frame starting at pos declares; -1 when its header is not all there.
qsizetype declaredLength(QByteArrayView held, qsizetype pos) {
    if (held.size() - pos < kHeader) return -1;
    return static_cast<uint8_t>(held[pos + 1]) | (static_cast<uint8_t>(held[pos + 2]) << 8);
}

// The XOR of the bytes from `from` up to `to`.
uint8_t xorOf(QByteArrayView bytes, qsizetype from, qsizetype to) {
    uint8_t sum = 0;
    for (qsizetype i = from; i < to; ++i)
        sum ^= static_cast<uint8_t>(bytes[i]);
    return sum;
}

// Where a standard frame starting at pos ends (one past its end byte), when all of it is there
// with its end byte and its checksum right; -1 otherwise.
qsizetype soundFrameEnd(QByteArrayView held, qsizetype pos) {
    const qsizetype length = declaredLength(held, pos);
    if (length < 0 || length > FrameAssembler::kMaxPayload) return -1;
    const qsizetype end = pos + kHeader + length + kTrailer;
    if (end > held.size() || held[end - 1] != kEtx) return -1;
    return xorOf(held, pos + 1, end - 2) == static_cast<uint8_t>(held[end - 2]) ? end : -1;
}

// True when the bytes from pos on already make a whole read as a frame's bytes would: the end
// byte last, and before it the checksum of everything between the start byte and it (a
// controller whose length field counts differently).
bool looksWhole(QByteArrayView held, qsizetype pos) {
    const qsizetype end = held.size();
    return end - pos >= kHeader + kTrailer + 1 && held[end - 1] == kEtx &&
           xorOf(held, pos + 1, end - 2) == static_cast<uint8_t>(held[end - 2]);
}

bool isRequest(const FrameAssembler::Frame& frame) {
    return isCardReadRequest(unwrapFrame(frame.bytes));
}
} // namespace

void FrameAssembler::append(QByteArrayView bytes, qint64 earliestMs, qint64 latestMs) {
    if (!bytes.empty()) lastByteAtMs_ = latestMs;
    while (!bytes.empty()) {
        const qsizetype take = std::min(kStep, bytes.size());
        held_.append(bytes.first(take));
        if (!heldParts_.empty() && heldParts_.back().earliestMs == earliestMs &&
            heldParts_.back().latestMs == latestMs)
            heldParts_.back().end = held_.size();
        else
            heldParts_.push_back({held_.size(), earliestMs, latestMs});
        bytes = bytes.sliced(take);
        extract();
        // A flood without frames keeps only its newest bytes: a frame after it is still found.
        if (held_.size() > kMaxHeld) {
            noteDropped(QByteArrayView(held_).first(held_.size() - kMaxHeld));
            dropHeld(held_.size() - kMaxHeld);
        }
    }
}

void FrameAssembler::extract() {
    for (;;) {
        // Of the sound frames, the one complete first; on a tie the inner one, since a start byte
        // before a whole frame is more likely an abandoned header than a frame around it.
        qsizetype start = -1;
        qsizetype end = std::numeric_limits<qsizetype>::max();
        for (qsizetype pos = held_.indexOf(kStx); pos >= 0 && pos < end; pos = held_.indexOf(kStx, pos + 1)) {
            const qsizetype frameEnd = soundFrameEnd(held_, pos);
            if (frameEnd >= 0 && frameEnd <= end) {
                start = pos;
                end = frameEnd;
            }
        }
        if (start < 0) return;
        // What came before the frame, as far back as the buffer reaches from its end, is a read
        // of its own.
        const qsizetype oldest = std::max<qsizetype>(0, end - kMaxHeld);
        noteDropped(QByteArrayView(held_).first(oldest));
        dropHeld(oldest);
        start -= oldest;
        end -= oldest;
        if (start > 0) readHeld(start);
        keep({held_.first(end - start), earliestAt(0), true});
        dropHeld(end - start);
    }
}

FrameAssembler::InFlight FrameAssembler::segmentInFlight() const {
    for (qsizetype pos = held_.indexOf(kStx); pos >= 0; pos = held_.indexOf(kStx, pos + 1)) {
        const qsizetype length = declaredLength(held_, pos);
        if (length < 0) return {pos, false};
        if (length > kMaxPayload) continue;
        if (pos + kHeader + length + kTrailer > held_.size() && !looksWhole(held_, pos)) return {pos, true};
    }
    return {-1, false};
}

qint64 FrameAssembler::segmentDueAtMs(qsizetype pos) const {
    // Ending with the end byte, the bytes may be a whole read whose length field counts otherwise;
    // anything else is waited for as long as the controller waits for its answer.
    if (held_.back() == kEtx) return lastByteAtMs_ + kEndedSegmentWaitMs;
    return std::max(lastByteAtMs_ + kReadGapMs, latestAt(pos) + segmentWaitMs_);
}

void FrameAssembler::settle(qint64 nowMs) {
    if (held_.isEmpty() || nowMs < settleDueAtMs()) return;
    const InFlight segment = segmentInFlight();
    const bool segmentWaits = segment.pos >= 0 && nowMs < segmentDueAtMs(segment.pos);
    // Before a frame still on its way, with its header all there, the bytes are a read of their
    // own; before a header still coming they may be the last bytes of the same read.
    if (segment.pos > 0 && segment.headerWhole && segmentWaits) {
        readHeld(segment.pos);
        return;
    }
    if (!segmentWaits) readHeld(held_.size());
}

qint64 FrameAssembler::settleDueAtMs() const {
    if (held_.isEmpty()) return -1;
    const InFlight segment = segmentInFlight();
    const bool waitsForSegment = segment.pos == 0 || (segment.pos > 0 && !segment.headerWhole);
    return waitsForSegment ? segmentDueAtMs(segment.pos) : lastByteAtMs_ + kReadGapMs;
}

void FrameAssembler::readHeld(qsizetype count) {
    keep({held_.first(count), earliestAt(0), false});
    dropHeld(count);
}

void FrameAssembler::dropHeld(qsizetype count) {
    if (count <= 0) return;
    held_.remove(0, count);
    const auto firstKept = std::find_if(heldParts_.begin(), heldParts_.end(),
                                        [count](const HeldPart& part) { return part.end > count; });
    heldParts_.erase(heldParts_.begin(), firstKept);
    for (HeldPart& part : heldParts_)
        part.end -= count;
}

const FrameAssembler::HeldPart* FrameAssembler::partAt(qsizetype pos) const {
    const auto part = std::find_if(heldParts_.begin(), heldParts_.end(),
                                   [pos](const HeldPart& p) { return p.end > pos; });
    return part == heldParts_.end() ? nullptr : &*part;
}

qint64 FrameAssembler::earliestAt(qsizetype pos) const {
    const HeldPart* part = partAt(pos);
    return part != nullptr ? part->earliestMs : lastByteAtMs_;
}

qint64 FrameAssembler::latestAt(qsizetype pos) const {
    const HeldPart* part = partAt(pos);
    return part != nullptr ? part->latestMs : lastByteAtMs_;
}

void FrameAssembler::keep(Frame frame) {
    frames_.push_back(std::move(frame));
    if (frames_.size() <= kMaxWaiting) return;
    // A controller has one read outstanding: of too many waiting, a read that is no request
    // goes first, and a request only when all are requests, for the newer ones.
    const auto other = std::find_if_not(frames_.begin(), frames_.end(), isRequest);
    if (other != frames_.end()) {
        noteDropped(other->bytes);
        frames_.erase(other);
        return;
    }
    frames_.erase(frames_.begin());
    ++overflow_;
}

void FrameAssembler::noteDropped(QByteArrayView bytes) {
    dropped_.append(bytes.first(std::min(bytes.size(), kMaxDroppedSample - dropped_.size())));
    droppedCount_ += bytes.size();
}

bool FrameAssembler::hasCardRead() const {
    return std::any_of(frames_.begin(), frames_.end(), isRequest);
}

bool FrameAssembler::requestBegun(char start) const {
    if (hasCardRead()) return true;
    for (qsizetype pos = 0; pos < held_.size(); ++pos)
        if ((held_[pos] == kStx || held_[pos] == start) && mayBecomeCardReadRequest(QByteArrayView(held_).sliced(pos)))
            return true;
    return false;
}

std::vector<FrameAssembler::Frame> FrameAssembler::takeFrames() {
    return std::exchange(frames_, {});
}

qsizetype FrameAssembler::takeOverflow() {
    return std::exchange(overflow_, 0);
}

QByteArray FrameAssembler::takeDropped(qsizetype* count) {
    if (count != nullptr) *count = droppedCount_;
    droppedCount_ = 0;
    return std::exchange(dropped_, {});
}
