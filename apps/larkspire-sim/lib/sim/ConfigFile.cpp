/*
 * Turns the configuration text into a simulator setup in two passes. The first pass walks the
 * lines, sorts each key = value into its [simulator], [all] or [dvr N] bucket and keeps its line
 * number. The second pass applies them in order: simulator settings first, then [all] onto one
 * base DVR that is copied out for every DVR, then each DVR's own lines on top. load reads a file
 * and hands its text to parse, putting the path in front of any error.
 */
#include "sim/ConfigFile.h"

#include "sim/ConfigKeys.h"

#include <QFile>
#include <QRegularExpression>

#include <map>
#include <vector>

namespace kestrel::sim {

namespace {
// One setting as written, with its 1-based line number so that the second pass can still point at
// the source line.
struct Line
{
    int number;
    QString key;
    QString value;
};
// Sections [dvr 4096] and above are refused, and the dvrs setting is held to the same ceiling.
constexpr int MaxDvrs = 4096;
} // namespace

std::optional<ConfigFile::Result> ConfigFile::parse(const QString &text, QString *error)
{
    // Fills the error as "line N: what" only when the caller passed somewhere to put it; the
    // returned nullopt becomes an empty optional.
    auto fail = [&](int line, const QString &what) {
        if (error)
            *error = QStringLiteral("line %1: %2").arg(line).arg(what);
        return std::nullopt;
    };
    enum class Section { None, Simulator, All, Dvr };
    Section section = Section::None;
    int dvrIndex = -1;
    std::vector<Line> simulatorLines;
    std::vector<Line> allLines;
    std::map<int, std::vector<Line>> dvrLines;
    // Matched against the lowercased header, so [DVR 3] and [dvr   3] both select DVR 3; setting
    // keys themselves stay case-sensitive.
    static const QRegularExpression dvrHeader(QStringLiteral("^dvr\\s+(\\d+)$"));

    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const int number = i + 1;
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']')))
                return fail(number, QStringLiteral("section header without ']'"));
            const QString name = line.mid(1, line.size() - 2).trimmed().toLower();
            if (name == QLatin1String("simulator")) {
                section = Section::Simulator;
            } else if (name == QLatin1String("all")) {
                section = Section::All;
            } else if (auto m = dvrHeader.match(name); m.hasMatch()) {
                bool ok = false;
                // toInt fails on numbers too large for int, and those get the same error as 4096
                // and above.
                dvrIndex = m.captured(1).toInt(&ok);
                if (!ok || dvrIndex >= MaxDvrs)
                    return fail(number, QStringLiteral("DVR number out of range"));
                section = Section::Dvr;
                // Creates an empty bucket so that a header with no settings under it still counts
                // toward the DVR total.
                dvrLines[dvrIndex];
            } else {
                return fail(number, QStringLiteral("unknown section [%1]").arg(name));
            }
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        // -1 (no '=') and 0 (an empty key, as in "= 5") are both errors; the value after '=' may
        // be empty.
        if (eq <= 0)
            return fail(number, QStringLiteral("expected key = value"));
        Line l{number, line.left(eq).trimmed(), line.mid(eq + 1).trimmed()};
        switch (section) {
        case Section::None:
            return fail(number, QStringLiteral("setting outside a section"));
        case Section::Simulator:
            simulatorLines.push_back(l);
            break;
        case Section::All:
            allLines.push_back(l);
            break;
        case Section::Dvr:
            dvrLines[dvrIndex].push_back(l);
            break;
        }
    }

    Result result;
    // The map is ordered, so its last entry is the highest section number: [dvr 9] alone gives 10
    // DVRs, and no DVR section gives 1.
    int count = dvrLines.empty() ? 1 : dvrLines.rbegin()->first + 1;
    // All simulator lines are checked before any DVR line, so an error here is reported even when
    // a DVR line above it is also bad; a repeated key keeps its last value.
    for (const Line &l : simulatorLines) {
        quint64 n = 0;
        if (l.key == QLatin1String("address")) {
            if (!result.simulator.address.setAddress(l.value))
                return fail(l.number, QStringLiteral("not an IP address: %1").arg(l.value));
        } else if (l.key == QLatin1String("port")) {
            if (!configkeys::parseNumber(l.value, 65535, &n))
                return fail(l.number, QStringLiteral("bad port %1").arg(l.value));
            result.simulator.basePort = quint16(n);
        } else if (l.key == QLatin1String("dvrs")) {
            if (!configkeys::parseNumber(l.value, MaxDvrs, &n) || n < 1)
                return fail(l.number, QStringLiteral("bad DVR count %1").arg(l.value));
            // Can only raise the count: dvrs = 4 together with a [dvr 9] section still gives 10.
            count = std::max(count, int(n));
        } else if (l.key == QLatin1String("requestLog")) {
            result.simulator.requestLogPath = l.value;
        } else if (l.key == QLatin1String("controlPort")) {
            if (!configkeys::parseNumber(l.value, 65535, &n))
                return fail(l.number, QStringLiteral("bad control port %1").arg(l.value));
            // Replaces the default -1; 0 is accepted as well.
            result.controlPort = int(n);
        } else {
            return fail(l.number, QStringLiteral("unknown simulator setting \"%1\"").arg(l.key));
        }
    }

    DvrConfig base;
    QString why;
    for (const Line &l : allLines)
        if (!configkeys::setDvrKey(base, l.key, l.value, &why))
            return fail(l.number, why);
    // Every DVR starts from the [all] settings and its own lines below override them; count is at
    // least every section index plus one.
    const SimulatorConfig derived = SimulatorConfig::uniform(count, base);
    result.simulator.dvrs = derived.dvrs;
    for (const auto &[index, own] : dvrLines)
        for (const Line &l : own)
            if (!configkeys::setDvrKey(result.simulator.dvrs[size_t(index)], l.key, l.value, &why))
                return fail(l.number, why);
    return result;
}

std::optional<ConfigFile::Result> ConfigFile::load(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // Checked after opening; a file over 16 MiB is refused before any of it is read.
    if (file.size() > 16 * 1024 * 1024) {
        if (error)
            *error = QStringLiteral("%1: too large for a configuration file").arg(path);
        return std::nullopt;
    }
    QString why;
    // Errors from parse already begin with "line N:", so the caller sees "path: line N: what".
    auto r = parse(QString::fromUtf8(file.readAll()), &why);
    if (!r && error)
        *error = QStringLiteral("%1: %2").arg(path, why);
    return r;
}

} // namespace kestrel::sim
