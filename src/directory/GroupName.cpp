/*
 * Compares names without regard to case and, failing that, also without any whitespace; normalForm
 * gives that lower-case, blank-free key, built by copying every non-space character.
 */
#include "directory/GroupName.h"

namespace kestrel::directory {

namespace {

QString withoutBlanks(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (!c.isSpace())
            out += c;
    }
    return out;
}

} // namespace

QString normalForm(const QString &text)
{
    return withoutBlanks(text).toLower();
}

bool sameGroupName(const QString &a, const QString &b)
{
    const QString la = a.toLower();
    const QString lb = b.toLower();
    return la == lb || withoutBlanks(la) == withoutBlanks(lb);
}

} // namespace kestrel::directory
