/*
 * Maps setting names to small parsers, each of which writes one field of a DVR configuration or of
 * its fault set. Two static tables, built on first use, hold one setter per name. setDvrKey and
 * setFault look the name up, run the setter on a copy and store the copy only when it succeeds, so
 * a rejected value leaves the configuration as it was. Keys starting with "fault." are sent to the
 * fault table. The number, size, flag, text and date parsers bound every value, and dvrKeys and
 * faultNames list the accepted names.
 */
#include "sim/ConfigKeys.h"

#include <functional>
#include <map>

namespace kestrel::sim::configkeys {

namespace {

using Setter = std::function<bool(DvrConfig &, const QString &)>;
using FaultSetter = std::function<bool(Faults &, const QString &)>;

// Trimmed and case-insensitive; any other word, the empty string included, is refused and *out is
// left untouched.
bool parseBool(const QString &text, bool *out)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("on") || t == QLatin1String("yes")) {
        *out = true;
        return true;
    }
    if (t == QLatin1String("0") || t == QLatin1String("false") || t == QLatin1String("off") || t == QLatin1String("no")) {
        *out = false;
        return true;
    }
    return false;
}

// Builds a setter for a numeric member given as a member pointer; the generic lambda fits both
// DvrConfig and Faults. The value is checked against max (inclusive) and then cast to the member's
// own type.
template<typename T>
auto number(T member, quint64 max)
{
    return [member, max](auto &target, const QString &v) {
        quint64 n = 0;
        if (!parseNumber(v, max, &n))
            return false;
        target.*member = static_cast<std::remove_reference_t<decltype(target.*member)>>(n);
        return true;
    };
}

template<typename T>
auto flag(T member)
{
    // parseBool writes straight into the member, and only when the word is recognised.
    return [member](auto &target, const QString &v) { return parseBool(v, &(target.*member)); };
}

// Works like number but for byte sizes with an optional K, M or G suffix, as parsed by parseSize.
template<typename T>
auto size(T member)
{
    return [member](auto &target, const QString &v) {
        qint64 n = 0;
        if (!parseSize(v, &n))
            return false;
        target.*member = static_cast<std::remove_reference_t<decltype(target.*member)>>(n);
        return true;
    };
}

bool parseDateTime(const QString &v, QDateTime *out)
{
    // Only ISO 8601 text such as "2021-03-04T05:06:07" is accepted, and only with a year from 2000
    // to 2099.
    QDateTime t = QDateTime::fromString(v.trimmed(), Qt::ISODate);
    if (!t.isValid() || t.date().year() < 2000 || t.date().year() > 2099)
        return false;
    *out = t;
    return true;
}

bool parseText(const QString &v, int max, QByteArray *out)
{
    // toLatin1 turns characters it cannot hold into '?', so the round-trip comparison rejects
    // them. Embedded NULs are refused too, and max counts bytes: a title may have at most 15.
    const QByteArray b = v.toLatin1();
    if (b.size() > max || QString::fromLatin1(b) != v || b.contains('\0'))
        return false;
    *out = b;
    return true;
}

const std::map<QString, FaultSetter> &faultTable()
{
    // Built once on the first call and shared afterwards; std::map keeps the names sorted for
    // faultNames.
    static const std::map<QString, FaultSetter> table{
        {QStringLiteral("loginStatus"), number(&Faults::loginStatus, 0xFFFF)},
        {QStringLiteral("tooManyUsers"), flag(&Faults::tooManyUsers)},
        {QStringLiteral("infoStatus"), number(&Faults::infoStatus, 0xFFFF)},
        {QStringLiteral("setupStatus"), number(&Faults::setupStatus, 0xFFFF)},
        {QStringLiteral("corruptInfoCheck"), flag(&Faults::corruptInfoCheck)},
        {QStringLiteral("corruptSetupCheck"), flag(&Faults::corruptSetupCheck)},
        {QStringLiteral("emptyStatus"), flag(&Faults::emptyStatus)},
        {QStringLiteral("fileListStatus"), number(&Faults::fileListStatus, 0xFFFF)},
        {QStringLiteral("openStatus"), number(&Faults::openStatus, 0xFFFF)},
        {QStringLiteral("readStatus"), number(&Faults::readStatus, 0xFFFF)},
        {QStringLiteral("dropAfterBytes"),
         [](Faults &f, const QString &v) {
             qint64 n = 0;
             // -1 or "off" disables the drop; any other value is read as a size, such as 64K.
             if (v.trimmed() == QLatin1String("-1") || v.trimmed().toLower() == QLatin1String("off")) {
                 f.dropAfterBytes = -1;
                 return true;
             }
             if (!parseSize(v, &n))
                 return false;
             f.dropAfterBytes = n;
             return true;
         }},
        {QStringLiteral("dropEveryTime"), flag(&Faults::dropEveryTime)},
        {QStringLiteral("emptyReads"), number(&Faults::emptyReads, 1000000)},
        {QStringLiteral("logStatus"), number(&Faults::logStatus, 0xFFFF)},
        {QStringLiteral("claimFileCount"), number(&Faults::claimFileCount, 0xFFFFFFFF)},
        {QStringLiteral("fullPages"), flag(&Faults::fullPages)},
        {QStringLiteral("claimLogUnits"), number(&Faults::claimLogUnits, 0xFFFFFFFF)},
        {QStringLiteral("claimLogTotal"), number(&Faults::claimLogTotal, 0xFFFFFFFF)},
        {QStringLiteral("stall"), flag(&Faults::stall)},
        {QStringLiteral("ignoreCommand"), number(&Faults::ignoreCommand, 0xFFFF)},
        {QStringLiteral("replyDelay"),
         [](Faults &f, const QString &v) {
             quint64 ms = 0;
             // At most one hour (3,600,000 ms).
             if (!parseNumber(v, 3600000, &ms))
                 return false;
             f.replyDelay = std::chrono::milliseconds(ms);
             return true;
         }},
        {QStringLiteral("bandwidth"), size(&Faults::bandwidth)},
        {QStringLiteral("pieceSize"), number(&Faults::pieceSize, 1 << 20)},
        {QStringLiteral("coalesce"), number(&Faults::coalesce, 64)},
    };
    return table;
}

const std::map<QString, Setter> &dvrTable()
{
    // One setter per DVR key; "login" must not be empty, while "password" may be.
    static const std::map<QString, Setter> table{
        {QStringLiteral("seed"), number(&DvrConfig::seed, ~quint64(0))},
        {QStringLiteral("generation"),
         [](DvrConfig &c, const QString &v) {
             const QString t = v.trimmed().toLower();
             // Only big / big-endian or little / little-endian are accepted, case-insensitive.
             if (t == QLatin1String("big") || t == QLatin1String("big-endian"))
                 c.generation = Generation::BigEndian;
             else if (t == QLatin1String("little") || t == QLatin1String("little-endian"))
                 c.generation = Generation::LittleEndian;
             else
                 return false;
             return true;
         }},
        {QStringLiteral("login"), [](DvrConfig &c, const QString &v) { return !v.isEmpty() && parseText(v, 8, &c.loginId); }},
        {QStringLiteral("password"), [](DvrConfig &c, const QString &v) { return parseText(v, 8, &c.password); }},
        {QStringLiteral("maxUsers"), number(&DvrConfig::maxUsers, 1000)},
        {QStringLiteral("mac"),
         [](DvrConfig &c, const QString &v) {
             QString t = v.trimmed();
             // Separators are dropped, so "12:34:56", "12-34-56" and "123456" all read the same;
             // exactly six hex digits must remain.
             t.remove(QLatin1Char('-')).remove(QLatin1Char(':'));
             bool ok = false;
             const uint n = t.toUInt(&ok, 16);
             if (t.size() != 6 || !ok)
                 return false;
             // Three bytes, high byte first: 0x123456 gives 0x12, 0x34, 0x56.
             c.mac = {quint8(n >> 16), quint8(n >> 8), quint8(n)};
             return true;
         }},
        {QStringLiteral("model"), number(&DvrConfig::modelCode, 0xFFFF)},
        {QStringLiteral("firmware"),
         [](DvrConfig &c, const QString &v) {
             // "2.1" (major.minor) or "2.1.3" (with the patch number)
             const QStringList parts = v.trimmed().split(QLatin1Char('.'));
             if (parts.size() < 2 || parts.size() > 3)
                 return false;
             // Without a third part, the patch number keeps its current value.
             quint64 major = 0, minor = 0, patch = c.patch;
             if (!parseNumber(parts[0], 15, &major) || !parseNumber(parts[1], 15, &minor) ||
                 (parts.size() == 3 && !parseNumber(parts[2], 255, &patch)))
                 return false;
             // Major and minor share one byte, four bits each: "2.1.3" stores 0x21 with patch 3.
             c.firmware = quint8(major << 4 | minor);
             c.patch = quint8(patch);
             return true;
         }},
        {QStringLiteral("systemId"), number(&DvrConfig::systemId, 255)},
        {QStringLiteral("ntsc"), flag(&DvrConfig::ntsc)},
        {QStringLiteral("capabilities"), number(&DvrConfig::capabilities, 0xFFFF)},
        {QStringLiteral("title"), [](DvrConfig &c, const QString &v) { return parseText(v, 15, &c.title); }},
        {QStringLiteral("channels"),
         [](DvrConfig &c, const QString &v) {
             quint64 n = 0;
             // From 1 to 16 channels; zero is refused.
             if (!parseNumber(v, 16, &n) || n < 1)
                 return false;
             c.channels = int(n);
             return true;
         }},
        {QStringLiteral("files"), number(&DvrConfig::fileCount, 100000)},
        {QStringLiteral("firstRecording"), [](DvrConfig &c, const QString &v) { return parseDateTime(v, &c.firstRecording); }},
        {QStringLiteral("recordingNow"), number(&DvrConfig::recordingNow, 100000)},
        {QStringLiteral("minFileSize"), size(&DvrConfig::minFileSize)},
        {QStringLiteral("maxFileSize"), size(&DvrConfig::maxFileSize)},
        {QStringLiteral("systemLogEntries"), number(&DvrConfig::systemLogWritten, 0xFFFFFFFF)},
        {QStringLiteral("eventLogEntries"), number(&DvrConfig::eventLogWritten, 0xFFFFFFFF)},
        {QStringLiteral("rolloverMs"),
         [](DvrConfig &c, const QString &v) {
             quint64 ms = 0;
             // At most one day (86,400,000 ms); eventEveryMs below has the same bound.
             if (!parseNumber(v, 86400000, &ms))
                 return false;
             c.rolloverInterval = std::chrono::milliseconds(ms);
             return true;
         }},
        {QStringLiteral("eventEveryMs"),
         [](DvrConfig &c, const QString &v) {
             quint64 ms = 0;
             if (!parseNumber(v, 86400000, &ms))
                 return false;
             c.eventInterval = std::chrono::milliseconds(ms);
             return true;
         }},
        {QStringLiteral("firstLogEntry"), [](DvrConfig &c, const QString &v) { return parseDateTime(v, &c.firstLogEntry); }},
    };
    return table;
}

} // namespace

bool parseNumber(const QString &text, quint64 max, quint64 *out)
{
    const QString t = text.trimmed();
    bool ok = false;
    // A 0x or 0X prefix means hexadecimal, so "0x1F" is 31; anything else is read as decimal.
    // toULongLong fails on overflow, on empty text and on a bare "0x".
    const quint64 n = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? t.mid(2).toULongLong(&ok, 16)
                                                                               : t.toULongLong(&ok, 10);
    if (!ok || n > max)
        return false;
    *out = n;
    return true;
}

bool parseSize(const QString &text, qint64 *out)
{
    // Uppercased first, so "512kb" reads like "512KB"; the trailing B is optional.
    QString t = text.trimmed().toUpper();
    if (t.endsWith(QLatin1Char('B')))
        t.chop(1);
    qint64 unit = 1;
    if (t.endsWith(QLatin1Char('K')))
        unit = 1024;
    else if (t.endsWith(QLatin1Char('M')))
        unit = 1024 * 1024;
    else if (t.endsWith(QLatin1Char('G')))
        unit = 1024LL * 1024 * 1024;
    if (unit != 1)
        t.chop(1);
    bool ok = false;
    const qint64 n = t.toLongLong(&ok);
    // The bound n ≤ 2^40 / unit keeps the product at no more than 1 TiB, so the multiplication
    // cannot overflow. For example, "512K" gives 524,288, while "2048G" is refused. Negative
    // numbers fail too.
    if (!ok || n < 0 || n > (qint64(1) << 40) / unit)
        return false;
    *out = n * unit;
    return true;
}

bool setFault(Faults &faults, const QString &name, const QString &value, QString *error)
{
    const auto &table = faultTable();
    auto it = table.find(name);
    if (it == table.end()) {
        if (error)
            *error = QStringLiteral("unknown fault \"%1\"").arg(name);
        return false;
    }
    // The setter works on a copy, which is stored only on success, so a rejected value changes
    // nothing.
    Faults copy = faults;
    if (!it->second(copy, value)) {
        if (error)
            *error = QStringLiteral("bad value \"%1\" for fault %2").arg(value, name);
        return false;
    }
    faults = copy;
    return true;
}

bool setDvrKey(DvrConfig &config, const QString &key, const QString &value, QString *error)
{
    // "fault.stall" goes to the fault table as "stall", and any error then names the fault without
    // the prefix.
    if (key.startsWith(QLatin1String("fault.")))
        return setFault(config.faults, key.mid(6), value, error);
    const auto &table = dvrTable();
    // Names are matched exactly, so case matters.
    auto it = table.find(key);
    if (it == table.end()) {
        if (error)
            *error = QStringLiteral("unknown setting \"%1\"").arg(key);
        return false;
    }
    DvrConfig copy = config;
    if (!it->second(copy, value)) {
        if (error)
            *error = QStringLiteral("bad value \"%1\" for %2").arg(value, key);
        return false;
    }
    config = copy;
    return true;
}

QStringList dvrKeys()
{
    QStringList keys;
    // Listed in the map's order, which sorts the names by QString comparison.
    for (const auto &[k, v] : dvrTable())
        keys << k;
    return keys;
}

QStringList faultNames()
{
    QStringList keys;
    // Sorted the same way as dvrKeys.
    for (const auto &[k, v] : faultTable())
        keys << k;
    return keys;
}

} // namespace kestrel::sim::configkeys
