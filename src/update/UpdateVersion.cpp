/*
 * Turns the server's version file and this build's version into texts and decides whether an
 * update exists. serverText() cleans the raw bytes, and isNewer() compares the cleaned text byte
 * by byte with comparableText(). displayTextOf() reads the cleaned text back into four numbers for
 * displayText().
 */
#include "update/UpdateVersion.h"

#include <QList>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace kestrel::update {

QString UpdateVersion::comparableText() const
{
    // %04d is only a minimum width: revision 12345 prints all five digits, giving
    // "02.00.03.12345".
    return QString::asprintf("%02d.%02d.%02d.%04d", major, minor, build, revision);
}

QString UpdateVersion::displayText() const
{
    return QString::asprintf("%d.%d.%d(Build %d)", major, minor, build, revision);
}

QByteArray UpdateVersion::serverText(const QByteArray &versionFile)
{
    QByteArray text = versionFile;
    if (const qsizetype zero = text.indexOf('\0'); zero >= 0)
        text.truncate(zero);
    // Only blanks are trimmed below, so "\r\n02.00.10.0001 \r\n" becomes "02.00.10.0001"; a tab
    // would stay in the text.
    text.replace('\r', ' ').replace('\n', ' ');
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == ' ')
        ++begin;
    while (end > begin && text.at(end - 1) == ' ')
        --end;
    return text.mid(begin, end - begin);
}

QString UpdateVersion::displayTextOf(const QByteArray &serverText)
{
    int numbers[4] = { 0, 0, 0, 0 };
    const QList<QByteArray> pieces = serverText.split('.');
    for (qsizetype i = 0; i < pieces.size() && i < 4; ++i) {
        const long value = std::strtol(pieces.at(i).constData(), nullptr, 10);
        // A number beyond the range of int is clamped to it instead of wrapping.
        numbers[i] = static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
    }
    return UpdateVersion { numbers[0], numbers[1], numbers[2], numbers[3] }.displayText();
}

bool UpdateVersion::isNewer(const QByteArray &versionFile, const UpdateVersion &current)
{
    // The limit is checked on the raw bytes, before any cleaning, so trailing blanks count towards
    // it.
    if (versionFile.size() >= VersionFileLimit)
        return false;
    const QByteArray server = serverText(versionFile);
    const QByteArray mine = current.comparableText().toLatin1();
    // QByteArray compares as unsigned bytes, like a C string comparison.
    return server > mine;
}

} // namespace kestrel::update
