#include "OddFrames.h"
#include "turnstile/FrameAssembler.h"
#include "turnstile/codec.h"

#include <QList>
#include <gtest/gtest.h>

namespace {
TByteArray frame(const QString& text) {
    TByteArray bytes;
    stringToBytes(text, bytes);
    return bytes;
}

TByteArray wrapped(uint8_t first, uint8_t second, uint8_t third, const std::string& payload, uint8_t checksum,
                   uint8_t last) {
    TByteArray bytes{first, second, third};
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    bytes.push_back(checksum);
    bytes.push_back(last);
    return bytes;
}

QByteArray asRead(const TByteArray& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}
} // namespace

TEST(FrameBuilding, KnownFrames) {
    EXPECT_EQ(frame(QStringLiteral("abc")), (TByteArray{0x02, 0x03, 0x00, 0x61, 0x62, 0x63, 0x63, 0x03}));
    EXPECT_EQ(frame(QString()), (TByteArray{0x02, 0x00, 0x00, 0x00, 0x03}));

    struct Reply {
        QString text;
        size_t size;
        uint8_t length;
        uint8_t checksum;
    };
    for (const Reply& r : {Reply{kRespostaLiberado, 37, 0x20, 0x67}, Reply{kRespostaNegado, 36, 0x1F, 0x51},
                           Reply{kRespostaSemCadastro, 43, 0x26, 0x6B}}) {
        SCOPED_TRACE(r.text.toStdString());
        const TByteArray bytes = frame(r.text);
        const std::string payload = r.text.toStdString();
        EXPECT_EQ(bytes.size(), r.size);
        EXPECT_EQ(bytes, wrapped(0x02, r.length, 0x00, payload, r.checksum, 0x03));
    }
}

TEST(FrameBuilding, LongTextCarriesHighLengthByteIntoChecksum) {
    const QString text(300, u'A'); // 300 = 0x012C
    const TByteArray bytes = frame(text);
    ASSERT_EQ(bytes.size(), 305u);
    EXPECT_EQ(bytes[1], 0x2C);
    EXPECT_EQ(bytes[2], 0x01);
    // 300 times 'A' XORs to zero; only the length bytes remain.
    EXPECT_EQ(bytes[303], 0x2C ^ 0x01);
    EXPECT_EQ(bytes[304], 0x03);
}

TEST(FrameBuilding, CharactersGoOutAsTheirLowByte) {
    const TByteArray bytes = frame(QString(QChar(0xE9)) + QChar(0x20AC)); // é and the euro sign
    EXPECT_EQ(bytes, (TByteArray{0x02, 0x02, 0x00, 0xE9, 0xAC, 0xE9 ^ 0xAC ^ 0x02, 0x03}));
}

TEST(FrameUnwrapping, TakesTheBytesBetweenHeaderAndTrailer) {
    EXPECT_EQ(unwrapFrame(QByteArray()), QString());
    EXPECT_EQ(unwrapFrame(QByteArray("\x02\x01\x00\x41\x03", 5)), QString());
    EXPECT_EQ(unwrapFrame(QByteArray("\x02\x01\x00\x41\x41\x03", 6)), QStringLiteral("A"));
    // Nothing of the frame is checked: wrong start, length, checksum and end byte.
    EXPECT_EQ(unwrapFrame(QByteArray("XYZhello!?")), QStringLiteral("hello"));
    EXPECT_EQ(unwrapFrame(asRead(frame(kRespostaNegado))), kRespostaNegado);
    EXPECT_EQ(unwrapFrame(QByteArray("\x02\x01\x00\xE9\x00\x03", 6)), QString(QChar(0xE9)));
}

TEST(CardReadRequest, RecognitionAndComanda) {
    struct Case {
        QString text;
        bool request;
        QString comanda;
    };
    const Case cases[] = {
        {QStringLiteral("01+REON+000+0]4711]x]"), true, QStringLiteral("4711")},
        {QStringLiteral("XY+REON+000+0]4711]"), true, QStringLiteral("4711")},
        {QStringLiteral("01+REON+000+0]4711"), true, QString()},
        {QStringLiteral("01+REON+000+0"), true, QString()},
        {QStringLiteral("]1+REON+000+0]4711]"), true, QStringLiteral("1+REON+000+0")},
        {QStringLiteral("01+reon+000+0]4711]"), false, {}},
        {QStringLiteral("01+REON+00+0]4711]"), false, {}},
        {QStringLiteral("01+REON+000+"), false, {}},
        {QString(), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(isCardReadRequest(c.text), c.request);
        if (c.request) {
            EXPECT_EQ(extractComanda(c.text), c.comanda);
        }
    }
}

TEST(CardReadRequest, ControllerRequestRoundTrips) {
    const QString text = cardReadRequest(QStringLiteral("123"));
    EXPECT_EQ(text, QStringLiteral("01+REON+000+0]123]"));
    EXPECT_EQ(unwrapFrame(asRead(frame(text))), text);
}

namespace {
// What an assembler gave, one entry per read: its bytes, and '*' before them for a read of the
// frame rules after a gap.
QList<QByteArray> reads(FrameAssembler& assembler) {
    QList<QByteArray> taken;
    for (const FrameAssembler::Frame& f : assembler.takeFrames())
        taken << (f.standard ? f.bytes : QByteArray("*") + f.bytes);
    return taken;
}

QByteArray gapRead(const QByteArray& bytes) {
    return QByteArray("*") + bytes;
}

QByteArray oddRead(uint8_t start, uint16_t length, bool checksumOfItsOwn, uint8_t end) {
    return oddframes::request(QStringLiteral("123"), start, length, checksumOfItsOwn, end);
}
} // namespace

// Standard frames are taken as soon as they are whole, wherever they stand and however TCP cut
// them; bytes that make no frame before one are a read of their own.
TEST(FrameAssembly, StandardFramesTakenWhereverTheyStand) {
    const QByteArray a = asRead(frame(cardReadRequest(QStringLiteral("123"))));
    const QByteArray b = asRead(frame(cardReadRequest(QStringLiteral("4711"))));
    const QByteArray longest = asRead(frame(QString(FrameAssembler::kMaxPayload, u'x')));
    // A header a controller abandoned, whose length ends on the end byte of the frame after it.
    const QByteArray abandoned = QByteArray("\x02", 1) + char(a.size() - 2) + QByteArray(1, '\0');
    struct Case {
        const char* name;
        QList<QByteArray> chunks;
        QList<QByteArray> reads;
        qsizetype pending;
    };
    const Case cases[] = {
        {"one frame", {a}, {a}, 0},
        {"split anywhere", {a.left(1), a.mid(1, 2), a.mid(3, 5), a.mid(8)}, {a}, 0},
        {"two in one read", {a + b}, {a, b}, 0},
        {"second one half there", {a + b.left(4)}, {a}, 4},
        {"noise before", {QByteArray("\r\nxy") + a}, {gapRead("\r\nxy"), a}, 0},
        {"end byte not where the length puts it",
         {QByteArray("\x02\x01\x00\x41\x03", 5) + b},
         {gapRead(QByteArray("\x02\x01\x00\x41\x03", 5)), b},
         0},
        {"length beyond any frame", {QByteArray("\x02\xff\xff", 3) + a}, {gapRead("\x02\xff\xff"), a}, 0},
        {"a stray start byte holds nothing behind it",
         {QByteArray("\x02\x10\x01", 3) + a + b},
         {gapRead("\x02\x10\x01"), a, b},
         0},
        {"nor when they come in a later read",
         {QByteArray("\x02\x10\x01", 3), a.left(5), a.mid(5)},
         {gapRead("\x02\x10\x01"), a},
         0},
        {"an abandoned header ending where the next frame ends", {abandoned + a}, {gapRead(abandoned), a}, 0},
        {"the longest frame", {longest}, {longest}, 0},
        {"empty payload", {QByteArray("\x02\x00\x00\x00\x03", 5)}, {QByteArray("\x02\x00\x00\x00\x03", 5)}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameAssembler assembler;
        for (const QByteArray& chunk : c.chunks)
            assembler.append(chunk, 0, 0);
        EXPECT_EQ(reads(assembler), c.reads);
        EXPECT_EQ(assembler.pendingBytes(), c.pending);
        EXPECT_FALSE(assembler.hasFrames());
    }
}

// A read whose first three and last two bytes are not a standard frame's is one read once no byte
// follows within the gap, and its text is what lies between them; a standard frame whose rest is
// still on its way is waited for longer, unless its bytes make a whole read already.
TEST(FrameAssembly, OddReadsAreReadAfterTheirGap) {
    const QString request = cardReadRequest(QStringLiteral("123"));
    const qsizetype n = request.size();
    const qint64 gap = FrameAssembler::kReadGapMs;
    const qint64 ended = FrameAssembler::kEndedSegmentWaitMs;
    struct Case {
        const char* name;
        QByteArray read;
        qint64 readAfter; // after its last byte
    };
    const Case cases[] = {
        {"standard", oddRead(0x02, n, true, 0x03), 0},
        {"wrong checksum", oddRead(0x02, n, false, 0x03), gap},
        {"length counting checksum and end byte, checksum of its own", oddRead(0x02, n + 2, true, 0x03), gap},
        {"length counting checksum and end byte, another checksum", oddRead(0x02, n + 2, false, 0x03), ended},
        {"length zero", oddRead(0x02, 0, true, 0x03), gap},
        {"length one short", oddRead(0x02, n - 1, true, 0x03), gap},
        {"high length byte set", oddRead(0x02, n + 0x100, true, 0x03), gap},
        {"another start byte", oddRead(0x05, n, true, 0x03), gap},
        {"another end byte", oddRead(0x02, n, true, 0x04), gap},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameAssembler assembler;
        assembler.append(c.read, 1000, 1000);
        if (c.readAfter > 0) {
            EXPECT_EQ(assembler.settleDueAtMs(), 1000 + c.readAfter);
            assembler.settle(1000 + c.readAfter - 1);
            EXPECT_FALSE(assembler.hasFrames());
            EXPECT_TRUE(assembler.requestBegun(c.read.front()));
            assembler.settle(1000 + c.readAfter);
        }
        const std::vector<FrameAssembler::Frame> frames = assembler.takeFrames();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(unwrapFrame(frames[0].bytes), request);
        EXPECT_EQ(frames[0].cameAtMs, 1000);
        EXPECT_EQ(assembler.settleDueAtMs(), -1);
    }
}

// A standard frame whose rest comes seconds later, as a TCP segment retransmitted on a GPRS link,
// cut in its payload or in its header: it waits as long as its controller waits for the answer,
// counted from the latest moment its first byte may have come, and is dated by the earliest. Only
// then do its pieces become reads of their own.
TEST(FrameAssembly, AFrameOnItsWayWaitsAsLongAsItsController) {
    const QByteArray a = asRead(frame(cardReadRequest(QStringLiteral("123"))));
    constexpr qint64 patience = 5000;
    for (qsizetype cut : {10, 6, 1, 2}) {
        SCOPED_TRACE(cut);
        FrameAssembler assembler(patience);
        assembler.append(QByteArray("xyz") + a.left(cut), 100, 100);
        EXPECT_EQ(assembler.settleDueAtMs(), cut >= 3 ? 100 + FrameAssembler::kReadGapMs : 100 + patience);
        assembler.settle(100 + FrameAssembler::kReadGapMs);
        assembler.settle(100 + patience - 1);
        assembler.append(a.mid(cut), 100 + patience - 1, 100 + patience - 1);
        const std::vector<FrameAssembler::Frame> frames = assembler.takeFrames();
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].bytes, QByteArray("xyz"));
        EXPECT_EQ(frames[1].bytes, a);
        EXPECT_EQ(frames[1].cameAtMs, 100);
    }
    {
        // A busy program takes a piece that may have come any time in its 55 busy seconds, with a
        // whole read before it: the piece still waits a patience from when it surely was there,
        // and the read it completes is dated at the earliest.
        const QByteArray before = asRead(frame(cardReadRequest(QStringLiteral("9"))));
        constexpr qint64 taken = 100 + 55000;
        FrameAssembler assembler(patience);
        assembler.append(before + a.left(6), 100, taken);
        EXPECT_EQ(assembler.settleDueAtMs(), taken + patience);
        assembler.settle(taken + patience - 1);
        assembler.append(a.mid(6), taken + patience - 1, taken + patience - 1);
        const std::vector<FrameAssembler::Frame> frames = assembler.takeFrames();
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].bytes, before);
        EXPECT_EQ(frames[1].bytes, a);
        EXPECT_TRUE(frames[1].standard);
        EXPECT_EQ(frames[1].cameAtMs, 100);
    }
    // The rest never comes: the pieces are one read of the frame rules once the patience is over.
    FrameAssembler assembler(patience);
    assembler.append(a.left(6), 100, 100);
    EXPECT_EQ(assembler.settleDueAtMs(), 100 + patience);
    assembler.settle(100 + patience);
    const std::vector<FrameAssembler::Frame> frames = assembler.takeFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].bytes, a.left(6));
    EXPECT_FALSE(frames[0].standard);
}

// After a read is taken, what follows it on the connection counts as a newer card read only when
// it can still become one: a request waiting, or bytes from a start byte on whose text may yet
// carry the request's mark. A line end, a NUL, a second end byte or a status frame never does.
TEST(FrameAssembly, OnlyBytesThatCanBecomeARequestAreANewerRead) {
    const QByteArray read = asRead(frame(cardReadRequest(QStringLiteral("123"))));
    const QByteArray next = asRead(frame(cardReadRequest(QStringLiteral("124"))));
    const QByteArray status = asRead(frame(QStringLiteral("01+STAT+00]0]")));
    struct Case {
        const char* name;
        QByteArray after; // after the read was taken
        bool begun;
    };
    const Case cases[] = {
        {"nothing", {}, false},
        {"CR LF", "\r\n", false},
        {"a NUL", QByteArray(1, '\0'), false},
        {"a second end byte", "\x03", false},
        {"a status frame", status, false},
        {"a status frame's first eight bytes", status.left(8), false},
        {"CR LF and a status frame", QByteArray("\r\n") + status, false},
        {"a newer request's start byte", next.left(1), true},
        {"a newer request's first six bytes", next.left(6), true},
        {"a newer request's first twenty bytes", next.left(20), true},
        {"CR LF and a newer request's first bytes", QByteArray("\r\n") + next.left(9), true},
        {"a whole newer request", next, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameAssembler assembler;
        assembler.append(read, 0, 0);
        ASSERT_EQ(assembler.takeFrames().size(), 1u);
        assembler.append(c.after, 0, 0);
        EXPECT_EQ(assembler.requestBegun(read.front()), c.begun);
        // However long they then wait: what their gap makes of them is no request either.
        assembler.settle(10 * FrameAssembler::kReadGapMs);
        if (!c.begun) {
            EXPECT_FALSE(assembler.requestBegun(read.front()));
        }
    }
    // A controller whose reads begin with another start byte: a newer read of its own begins so.
    const QByteArray odd = oddRead(0x05, 18, true, 0x03);
    FrameAssembler assembler;
    assembler.append(odd, 0, 0);
    assembler.settle(FrameAssembler::kReadGapMs);
    ASSERT_EQ(assembler.takeFrames().size(), 1u);
    assembler.append(odd.left(4), 100, 100);
    EXPECT_TRUE(assembler.requestBegun(odd.front()));
    EXPECT_FALSE(assembler.requestBegun('\x02'));
}

TEST(FrameAssembly, MemoryStaysBoundedWhateverArrives) {
    const QByteArray a = asRead(frame(cardReadRequest(QStringLiteral("123"))));
    const QByteArray endless = QByteArray("\x02\x00\x02", 3) + QByteArray(1 << 20, '9');
    for (const QByteArray& flood : {QByteArray(1 << 20, 'A'), QByteArray(1 << 20, '\x02'), endless}) {
        FrameAssembler assembler;
        for (int i = 0; i < 8; ++i)
            assembler.append(flood, 0, 0);
        EXPECT_LE(assembler.pendingBytes(), FrameAssembler::kMaxHeld);
        qsizetype count = 0;
        EXPECT_LE(assembler.takeDropped(&count).size(), FrameAssembler::kMaxDroppedSample);
        EXPECT_GT(count, 7 * (1 << 20));
        // A frame after the flood is still found, the flood's last bytes a read before it.
        assembler.append(QByteArray(600, 'z') + a, 0, 0);
        const std::vector<FrameAssembler::Frame> frames = assembler.takeFrames();
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_LE(frames[0].bytes.size(), FrameAssembler::kMaxHeld);
        EXPECT_EQ(frames[1].bytes, a);
        EXPECT_EQ(assembler.pendingBytes(), 0);
    }
}

// Reads nobody takes: a card-read request is never the one given up while other reads are kept,
// and of requests only the newest are kept.
TEST(FrameAssembly, WaitingReadsKeepTheNewestRequest) {
    const QByteArray request = asRead(frame(cardReadRequest(QStringLiteral("123"))));
    const QByteArray status = asRead(frame(QStringLiteral("01+STAT+00]0]")));
    QByteArray statuses;
    for (int i = 0; i < 10; ++i)
        statuses += status;

    FrameAssembler assembler;
    assembler.append(request + statuses, 0, 0);
    std::vector<FrameAssembler::Frame> frames = assembler.takeFrames();
    ASSERT_EQ(frames.size(), FrameAssembler::kMaxWaiting);
    EXPECT_EQ(frames.front().bytes, request);
    EXPECT_EQ(assembler.takeOverflow(), 0);
    qsizetype dropped = 0;
    assembler.takeDropped(&dropped);
    EXPECT_EQ(dropped, 3 * status.size());

    for (int i = 0; i < 100; ++i)
        assembler.append(request, 0, 0);
    EXPECT_EQ(assembler.takeFrames().size(), FrameAssembler::kMaxWaiting);
    EXPECT_EQ(assembler.takeOverflow(), 100 - static_cast<qsizetype>(FrameAssembler::kMaxWaiting));
}

TEST(PaneText, ControlBytesEscapedAndLongTextsCut) {
    EXPECT_EQ(displayText(QStringLiteral("01+REON+000+0]123]")), QStringLiteral("01+REON+000+0]123]"));
    EXPECT_EQ(displayText(QString::fromLatin1("a\x02\x7f\x85\xe9\n", 6)),
              QStringLiteral("a\\x02\\x7F\\x85é\\x0A"));
    const QString shown = displayText(QString(1000, u'\x01'));
    EXPECT_LE(shown.size(), kDisplayLength + 20);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("... (+960)")));
}
