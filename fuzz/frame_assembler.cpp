// The receive buffer's reads: the same reads however the bytes are cut into TCP reads with gaps
// under the read gap, every standard frame well formed, memory bounded, every byte accounted for,
// a sound frame found again after any garbage, and a read of the frame rules' shape alone on its
// connection always giving its text.
#include "check.h"
#include "turnstile/FrameAssembler.h"
#include "turnstile/codec.h"

#include <vector>

namespace {
constexpr qsizetype kMaxFrame = FrameAssembler::kMaxPayload + 5;
// How long a frame on its way waits for its rest; by then everything held has become a read.
constexpr qint64 kPatienceMs = 5000;

uint8_t xorOf(const QByteArray& bytes, qsizetype from, qsizetype to) {
    uint8_t sum = 0;
    for (qsizetype i = from; i < to; ++i)
        sum ^= static_cast<uint8_t>(bytes[i]);
    return sum;
}

// The standard frame's rule, written out plainly: start byte, length, payload, checksum, end byte.
bool soundFrameAt(const QByteArray& bytes, qsizetype pos, qsizetype* end = nullptr) {
    if (bytes.size() - pos < 5 || bytes[pos] != 0x02) return false;
    const qsizetype length = static_cast<uint8_t>(bytes[pos + 1]) | static_cast<uint8_t>(bytes[pos + 2]) << 8;
    const qsizetype last = pos + length + 4;
    if (length > FrameAssembler::kMaxPayload || last >= bytes.size() || bytes[last] != 0x03) return false;
    if (xorOf(bytes, pos + 1, last - 1) != static_cast<uint8_t>(bytes[last - 1])) return false;
    if (end != nullptr) *end = last + 1;
    return true;
}

// Everything one way of feeding gave.
struct Outcome {
    std::vector<FrameAssembler::Frame> reads;
    qsizetype lost = 0;
    qsizetype dropped = 0;
    qsizetype readBytes = 0;
};

void take(FrameAssembler& assembler, Outcome& outcome) {
    FUZZ_CHECK(assembler.pendingBytes() <= FrameAssembler::kMaxHeld);
    outcome.lost += assembler.takeOverflow();
    for (FrameAssembler::Frame& read : assembler.takeFrames()) {
        if (read.standard) FUZZ_CHECK(soundFrameAt(read.bytes, 0) && read.bytes.size() <= kMaxFrame);
        outcome.readBytes += read.bytes.size();
        outcome.reads.push_back(std::move(read));
    }
    qsizetype dropped = 0;
    FUZZ_CHECK(assembler.takeDropped(&dropped).size() <= FrameAssembler::kMaxDroppedSample);
    outcome.dropped += dropped;
}

// Every byte fed is dropped, in a read or still held, unless requests were given up to newer ones.
void checkAccounted(const Outcome& outcome, const FrameAssembler& assembler, qsizetype fed) {
    if (outcome.lost == 0) FUZZ_CHECK(outcome.dropped + outcome.readBytes + assembler.pendingBytes() == fed);
}

bool sameReads(const Outcome& a, const Outcome& b) {
    if (a.reads.size() != b.reads.size()) return false;
    for (size_t i = 0; i < a.reads.size(); ++i)
        if (a.reads[i].bytes != b.reads[i].bytes || a.reads[i].standard != b.reads[i].standard) return false;
    return true;
}

// A read as a controller of any firmware sends it, alone on its connection: three bytes of any
// kind, a text of printable characters, two bytes of any kind. It gives its text, once its gap has
// passed, unless its bytes hold a sound standard frame that is not all of them.
void checkSingleRead(const std::string& header, const std::string& text, const std::string& trailer) {
    const QByteArray read = QByteArray::fromStdString(header + text + trailer);
    for (qsizetype pos = 0; pos < read.size(); ++pos) {
        qsizetype end = 0;
        if (soundFrameAt(read, pos, &end) && (pos != 0 || end != read.size())) return;
    }
    FrameAssembler assembler(kPatienceMs);
    assembler.append(read, 0, 0);
    assembler.settle(kPatienceMs);
    const std::vector<FrameAssembler::Frame> reads = assembler.takeFrames();
    FUZZ_CHECK(reads.size() == 1);
    FUZZ_CHECK(unwrapFrame(reads[0].bytes) == QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    std::vector<size_t> cuts(input.ConsumeIntegralInRange<size_t>(0, 16));
    for (size_t& cut : cuts)
        cut = input.ConsumeIntegralInRange<size_t>(0, 600);
    std::string payload = input.ConsumeRandomLengthString(FrameAssembler::kMaxPayload);
    std::string header = input.ConsumeBytesAsString(3);
    std::string trailer = input.ConsumeBytesAsString(2);
    const std::string stream = input.ConsumeRemainingBytesAsString();
    const QByteArrayView bytes(stream.data(), static_cast<qsizetype>(stream.size()));

    if (header.size() == 3 && trailer.size() == 2) {
        std::string text;
        for (char c : payload)
            if (static_cast<uint8_t>(c) >= 0x20) text += c;
        checkSingleRead(header, text, trailer);
    }

    // The same stream cut into reads, each within the read gap of the one before, and whole; then
    // everything left settles.
    FrameAssembler split(kPatienceMs);
    Outcome splitOutcome;
    QByteArrayView rest = bytes;
    qint64 end = 0;
    for (size_t cut : cuts) {
        const auto n = std::min(static_cast<qsizetype>(cut), rest.size());
        if (n == 0) continue;
        split.append(rest.first(n), end, end);
        split.settle(end);
        take(split, splitOutcome);
        rest = rest.sliced(n);
        end += FrameAssembler::kReadGapMs - 1;
    }
    split.append(rest, end, end);
    take(split, splitOutcome);

    FrameAssembler whole(kPatienceMs);
    Outcome wholeOutcome;
    whole.append(bytes, end, end);
    take(whole, wholeOutcome);

    for (FrameAssembler* assembler : {&whole, &split})
        assembler->settle(end + kPatienceMs);
    take(whole, wholeOutcome);
    take(split, splitOutcome);
    FUZZ_CHECK(whole.pendingBytes() == 0 && split.pendingBytes() == 0);
    checkAccounted(wholeOutcome, whole, bytes.size());
    checkAccounted(splitOutcome, split, bytes.size());
    // Fed at once, more reads may wait than are kept; when none had to give way, both agree.
    if (wholeOutcome.reads.size() < FrameAssembler::kMaxWaiting && wholeOutcome.lost == 0) {
        FUZZ_CHECK(sameReads(wholeOutcome, splitOutcome));
        FUZZ_CHECK(wholeOutcome.dropped == splitOutcome.dropped);
    }

    // A frame's worth of garbage without a start byte, then a sound frame: the frame is taken
    // whole and nothing is left held. Unless a sound frame stands inside it: complete first, it wins.
    whole.append(QByteArray(kMaxFrame, '\0'), end, end);
    TByteArray sound;
    stringToBytes(QString::fromLatin1(payload.data(), static_cast<qsizetype>(payload.size())), sound);
    const QByteArray expected(reinterpret_cast<const char*>(sound.data()), static_cast<qsizetype>(sound.size()));
    for (qsizetype pos = 1; pos < expected.size(); ++pos)
        if (soundFrameAt(expected, pos)) return 0;
    whole.append(expected, end, end);
    const std::vector<FrameAssembler::Frame> reads = whole.takeFrames();
    FUZZ_CHECK(!reads.empty() && reads.back().bytes == expected && reads.back().standard);
    FUZZ_CHECK(whole.pendingBytes() == 0);
    return 0;
}
