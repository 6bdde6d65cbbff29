#pragma once
// The dotted IPv4 texts the turnstile connections take, read as the platform's address parsing
// reads them, but in decimal only.
#include <QString>
#include <cstdint>
#include <optional>

namespace platform {

// A dotted address in the short forms the platform's address parsing takes ("127.1" is
// 127.0.0.1, the last part filling the bytes left), with every part in decimal: "010" is ten,
// never eight. Blanks around the text are ignored. Nothing for anything else.
std::optional<std::uint32_t> dottedAddress(const QString& text);

// An address in host byte order as "a.b.c.d".
QString dottedText(std::uint32_t address);

} // namespace platform
