/*
 * Builds and parses the two forms a play request takes: the command-line argument "<path>*<code>"
 * and the newline-framed socket message of magic, code and path. The start code packs a channel
 * into the high 16 bits and a second offset into the low 16, and both forms carry it as eight hex
 * digits. playSocketName gives the place where a running player listens for those messages.
 */
#include "files/PlayRequest.h"

#include "core/LocalPeer.h"

#include <QDir>

namespace kestrel::files {

namespace {
const QByteArray Magic = QByteArrayLiteral("KPLAY1");
constexpr qsizetype CodeDigits = 8;
} // namespace

std::uint32_t playStartCode(int channel, int minute, int second)
{
    // Masks to 16 bits so the offset cannot spill into the channel bits; e.g. channel 2, minute 1,
    // second 30 gives 90 = 0x5A and the code 0x0002005A.
    const auto offset = static_cast<std::uint32_t>(minute * 60 + second) & 0xFFFFu;
    return (static_cast<std::uint32_t>(channel) << 16) + offset;
}

QString playParameterText(std::uint32_t code)
{
    return QStringLiteral("*%1").arg(code, 8, 16, QLatin1Char('0'));
}

PlayRequest parsePlayArgument(const QString &argument)
{
    const qsizetype star = argument.lastIndexOf(u'*');
    // Needs exactly eight characters after the last star; star > 0 below keeps an argument that is
    // only "*xxxxxxxx" as a plain path with code 0.
    if (star >= 0 && argument.size() - star - 1 == CodeDigits) {
        bool ok = false;
        const uint code = argument.mid(star + 1).toUInt(&ok, 16);
        if (ok && star > 0)
            return { argument.left(star), code };
    }
    return { argument, 0 };
}

QString playSocketName(const QString &programDir)
{
    const QString name = QStringLiteral("SIMPLE_REMON");
    if (const std::optional<QString> runtime = core::localpeer::privateRuntimeDirectory())
        return *runtime + u'/' + name;
    if (programDir.isEmpty())
        return {};
    return QDir(programDir).absoluteFilePath(name);
}

QByteArray encodePlayRequest(const PlayRequest &request)
{
    QByteArray out = Magic;
    out += '\n';
    out += QByteArray::number(request.code, 16).rightJustified(CodeDigits, '0');
    out += '\n';
    out += request.path.toUtf8();
    out += '\n';
    return out;
}

std::optional<PlayRequest> decodePlayRequest(QByteArray &buffer)
{
    const qsizetype first = buffer.indexOf('\n');
    const qsizetype second = first < 0 ? -1 : buffer.indexOf('\n', first + 1);
    const qsizetype third = second < 0 ? -1 : buffer.indexOf('\n', second + 1);
    if (third < 0)
        return std::nullopt;
    const QByteArray magic = buffer.left(first);
    const QByteArray code = buffer.mid(first + 1, second - first - 1);
    const QByteArray path = buffer.mid(second + 1, third - second - 1);
    // Removes the message before validating it, so a malformed one is still consumed and the next
    // call starts at the following message.
    buffer.remove(0, third + 1);
    bool ok = false;
    const uint value = code.toUInt(&ok, 16);
    if (magic != Magic || code.size() != CodeDigits || !ok || path.isEmpty())
        return std::nullopt;
    return PlayRequest { QString::fromUtf8(path), value };
}

} // namespace kestrel::files
