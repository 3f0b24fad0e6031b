/*
 * Turns a language file's bytes into text, then into a two-level map of lower-cased section and
 * key names. value() looks entries up with lower-cased arguments, so lookups ignore case.
 */
#include "lang/LanguageFile.h"

#include <QFile>
#include <QStringDecoder>

namespace kestrel::lang {

namespace {

QString decode(const QByteArray &bytes)
{
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        return utf16(bytes.mid(2));
    }
    QByteArray body = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(body);
    // A single invalid UTF-8 sequence sends the whole body to Latin-1, which accepts every byte.
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(body);
}

} // namespace

LanguageFile LanguageFile::load(const QString &path)
{
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parse(decode(file.readAll()));
}

LanguageFile LanguageFile::parse(const QString &text)
{
    LanguageFile result;
    // Parsed text counts as loaded even when it holds no sections, unlike a file that load() could
    // not open.
    result.m_loaded = true;
    QHash<QString, QString> *current = nullptr;
    bool currentIsDuplicate = false;
    const auto lines = QStringView(text).split(u'\n');
    for (QStringView line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            // Without a closing bracket the name runs to the end of the line, so "[ Main" gives
            // "main".
            const QString name = line.mid(1, close < 0 ? -1 : close - 1).trimmed().toString().toLower();
            // A repeated section still gets a pointer, but its keys are skipped, so the first
            // occurrence keeps its values.
            currentIsDuplicate = result.m_sections.contains(name);
            current = &result.m_sections[name];
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // Lines before any section are ignored, and so are lines with no '=' or with an empty key
        // such as "=x".
        if (!current || currentIsDuplicate || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed().toString().toLower();
        if (current->contains(key))
            continue;
        QStringView value = line.mid(eq + 1).trimmed();
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        // Quotes are stripped before the cut, so a quoted value keeps up to MaxValueLength
        // characters of its content.
        current->insert(key, value.left(MaxValueLength).toString());
    }
    return result;
}

std::optional<QString> LanguageFile::value(const QString &section, const QString &key) const
{
    const auto s = m_sections.constFind(section.toLower());
    if (s == m_sections.constEnd())
        return std::nullopt;
    const auto k = s->constFind(key.toLower());
    if (k == s->constEnd())
        return std::nullopt;
    return *k;
}

} // namespace kestrel::lang
