#include "core/VisibleText.h"

#include <QStringDecoder>

#include <algorithm>

namespace kestrel::core {

namespace {

void appendEscape(QString &out, char32_t c)
{
    if (c < 0x80)
        out += QString::asprintf("\\x%02x", static_cast<unsigned>(c));
    else
        out += QString::asprintf("\\u%04x", static_cast<unsigned>(c));
}

} // namespace

bool isHiddenCharacter(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)
        || c == 0x2028 || c == 0x2029;
}

QString visibleText(QStringView text)
{
    // Every hidden character lies in the Basic Multilingual Plane, so surrogate pairs (and
    // whatever they encode) pass unchanged.
    qsizetype i = 0;
    while (i < text.size() && !isHiddenCharacter(text[i].unicode()))
        ++i;
    if (i == text.size())
        return text.toString();
    QString out;
    out.reserve(text.size() + 16);
    out.append(text.first(i));
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (isHiddenCharacter(c))
            appendEscape(out, c);
        else
            out.append(QChar(c));
    }
    return out;
}

QString decodeDeviceText(QByteArrayView bytes)
{
    // Plain ASCII, the common case, reads the same either way.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return QString::fromLatin1(bytes);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8.decode(bytes);
    if (utf8.hasError())
        return QString::fromLatin1(bytes);
    return decoded;
}

QString visibleDeviceText(QByteArrayView bytes)
{
    return visibleText(decodeDeviceText(bytes));
}

QByteArray visibleJson(const QByteArray &document)
{
    // Outside strings a JSON document is plain ASCII, so every hidden character above the C0
    // range found here lies inside a string, where an escape stands for the same character.
    // QJsonDocument escapes the C0 controls in strings itself; those left are its line breaks.
    if (std::all_of(document.begin(), document.end(), [](char c) { return static_cast<unsigned char>(c) < 0x7F; }))
        return document; // plain ASCII without DEL: nothing to escape
    const QString in = QString::fromUtf8(document);
    QString out;
    out.reserve(in.size());
    bool changed = false;
    for (const QChar ch : in) {
        const char16_t c = ch.unicode();
        if (c >= 0x20 && isHiddenCharacter(c)) {
            out += QString::asprintf("\\u%04x", static_cast<unsigned>(c));
            changed = true;
        } else {
            out.append(ch);
        }
    }
    return changed ? out.toUtf8() : document;
}

} // namespace kestrel::core
