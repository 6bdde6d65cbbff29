#pragma once
// The checks of a turnstile row's address and port texts, and the delimited-text split they use.
#include <QChar>
#include <QString>
#include <QStringList>
#include <cstdint>

// Loads Input into Strings with the string list's delimited-text rule (not strict): leading
// blanks and control characters skipped, an item ends at the delimiter or at any character of
// code 32 or less, two delimiters in a row give an empty item, a delimiter at the very end an
// empty last item, and the double quote quotes.
void Split(QChar Delimiter, const QString& Input, QStringList& Strings);

// True when no part of the dotted text is above 255. The number of parts is not counted. A
// part that is not a whole number in decimal digits makes the text invalid.
bool fncIsIP(const QString& pIP);

namespace catracas {

// A port text as a whole decimal number a TCP port can be; anything else raises EConvertError.
int32_t portaCatraca(const QString& texto);

// What the connection pass makes of a row's address and port texts, in the order it looks at
// them: an empty address or port, or an address with a part above 255 or not in decimal, leaves
// the turnstile unconnected with a pane line; a port that is no port number does so with the
// marker 00001.error; an address that passes but is no dotted IPv4 address is tried and fails
// with the lookup error 11001.
enum class Situacao { Valido, SemIp, SemPorta, IpInvalido, PortaInvalida, NaoIpv4 };
struct Destino {
    Situacao situacao = Situacao::Valido;
    // When valid: the address in host byte order, and the port.
    std::uint32_t ip = 0;
    std::uint16_t porta = 0;
};
Destino conferirEndereco(const QString& ip, const QString& porta);

} // namespace catracas
