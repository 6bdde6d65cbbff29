// The check digit of a card code: the digit of the model below for any digit string, one that
// catches any single wrong digit; any other text is refused with EConvertError, never a crash.
#include "cards/checkdigit.h"
#include "check.h"
#include "platform/failure.h"

#include <algorithm>
#include <optional>

namespace {
constexpr qsizetype kLongestCode = 40;

bool digits(QStringView text) {
    for (QChar c : text)
        if (c < u'0' || c > u'9') return false;
    return true;
}

// The model: over the first n characters, three times those in odd places (counted from one)
// plus those in even places, topped up to a multiple of ten. Nothing when one of them is not a
// digit; 0 when there are none.
std::optional<int> modelDigit(QStringView code, qsizetype n) {
    n = std::max<qsizetype>(n, 0);
    if (!digits(code.left(n))) return std::nullopt;
    int sum = 0;
    for (qsizetype i = 0; i < n; ++i)
        sum += (i % 2 == 0 ? 3 : 1) * (code[i].unicode() - u'0');
    return (10 - sum % 10) % 10;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const bool last = input.ConsumeBool();
    const QString code = fuzz::utf8(input.ConsumeRemainingBytesAsString());
    const int32_t sub = last ? 1 : 0;

    // The digit, or its refusal, is the model's.
    const std::optional<int> expected = modelDigit(code, code.size() - sub);
    try {
        const int32_t digit = DigitoVerificador(code, sub);
        FUZZ_CHECK(expected && digit == *expected);
    } catch (const EConvertError&) {
        FUZZ_CHECK(!expected);
    }

    // A code ends in the check digit of the rest: a digit string whose last digit is the model's
    // for the others is taken and any other digit string refused; any other text raises.
    const std::optional<int> ofBody = modelDigit(code, code.size() - 1);
    const bool digitString = !code.isEmpty() && digits(code);
    try {
        const bool correct = CodigoComDigitoCorreto(code);
        FUZZ_CHECK(digitString);
        FUZZ_CHECK(correct == (*ofBody == code.back().unicode() - u'0'));
    } catch (const EConvertError&) {
        FUZZ_CHECK(!digitString);
    }

    // Every digit changed in turn: quadratic, so on card-sized codes only.
    if (!digits(code) || code.size() > kLongestCode) return 0;
    const QString body = code.left(code.size() - sub);
    const QString full = body + QString::number(DigitoVerificador(body, 0));
    FUZZ_CHECK(CodigoComDigitoCorreto(full));
    for (qsizetype i = 0; i < body.size(); ++i) {
        QString wrong = full;
        wrong[i] = QChar(u'0' + (wrong[i].unicode() - u'0' + 1) % 10);
        FUZZ_CHECK(!CodigoComDigitoCorreto(wrong));
    }
    return 0;
}
