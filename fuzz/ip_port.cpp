// The checks of a turnstile's address and port texts: decimal digits only, whatever else the
// text holds; a valid dotted quad taken, one with a part over 255 refused.
#include "check.h"
#include "decimal.h"
#include "platform/convert.h"
#include "platform/failure.h"
#include "turnstile/ipcheck.h"

#include <QStringList>
#include <algorithm>
#include <optional>

namespace {
// Around a number.
bool blank(QChar c) {
    return c == u' ' || c == u'\t';
}
// Between the parts of an address.
bool separator(QChar c) {
    return c.unicode() <= 32;
}
bool digit(QChar c) {
    return c >= u'0' && c <= u'9';
}

void port(const QString& text) {
    const auto shape = fuzz::decimalValue(text, blank);
    const bool fits = fuzz::fitsInt32(shape);
    try {
        const int32_t value = StrToIntDec(text);
        FUZZ_CHECK(shape.has_value());
        FUZZ_CHECK(value == *shape);
        FUZZ_CHECK(StrToIntDec(QString::number(value)) == value);
    } catch (const EConvertError&) {
        // Every decimal text of a 32-bit value is taken.
        FUZZ_CHECK(!fits);
    }
}

// The model of an address written with digits and dots alone: taken when it is empty or when
// every part between the dots holds digits and is at most 255. Nothing for any other text.
std::optional<bool> dottedModel(const QString& text) {
    for (QChar c : text)
        if (!digit(c) && c != u'.') return std::nullopt;
    if (text.isEmpty()) return true;
    for (const QString& part : text.split(u'.')) {
        if (part.isEmpty()) return false;
        int value = 0;
        for (QChar c : part)
            value = std::min(value * 10 + (c.unicode() - u'0'), 256);
        if (value > 255) return false;
    }
    return true;
}

// An accepted address holds, up to a NUL that ends the text, nothing but decimal digits, dots,
// signs, quotes and blanks; one of digits and dots alone is taken exactly as the model says.
void address(const QString& text) {
    const bool taken = fncIsIP(text);
    if (const std::optional<bool> model = dottedModel(text)) FUZZ_CHECK(taken == *model);
    if (!taken) return;
    for (QChar c : text) {
        if (c.unicode() == 0) break;
        FUZZ_CHECK(digit(c) || separator(c) || c == u'.' || c == u'+' || c == u'-' || c == u'"');
    }
}

// A dotted quad of four parts up to 999, each with up to two leading zeros (decimal still):
// taken exactly when no part is over 255.
void quad(FuzzedDataProvider& input) {
    QStringList parts;
    bool fits = true;
    for (int i = 0; i < 4; ++i) {
        const int value = input.ConsumeIntegralInRange(0, 999);
        fits = fits && value <= 255;
        parts << QString(input.ConsumeIntegralInRange(0, 2), u'0') + QString::number(value);
    }
    FUZZ_CHECK(fncIsIP(parts.join(u'.')) == fits);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = fuzz::utf8(std::string(reinterpret_cast<const char*>(data), size));
    port(text);
    address(text);
    FuzzedDataProvider input(data, size);
    quad(input);
    return 0;
}
