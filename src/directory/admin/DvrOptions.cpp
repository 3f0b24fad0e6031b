/*
 * Copies DVR settings given by name, from command-line options or list-file columns, onto the
 * editor's rows. dvrValueOptions lists the accepted names, and dvrOptionChoices gives the texts a
 * choice setting may take in the current language. applyDvrOptions copies free-text settings
 * unchecked and checks choice settings against those texts. It also checks the MAC6, the date, the
 * range and the weekdays. It returns the first error found, or an empty string. Each error names
 * its setting through the label callback, so one routine serves both the command line and files.
 * Rows whose setting is absent keep their value.
 */
#include "directory/admin/DvrOptions.h"

#include "directory/PeriodList.h"
#include "directory/SettingTexts.h"
#include "directory/SettingWords.h"
#include "lang/StringTable.h"
#include "store/Schema.h"

#include <QDate>

#include <algorithm>

namespace kestrel::directory::admin {

// Built once on first call and shared by every caller.
const QStringList &dvrValueOptions()
{
    static const QStringList ValueOptions = { QStringLiteral("group"), QStringLiteral("address"),
        QStringLiteral("port"), QStringLiteral("user"), QStringLiteral("mac"), QStringLiteral("description"),
        QStringLiteral("backup"), QStringLiteral("range"), QStringLiteral("date"), QStringLiteral("weekdays"),
        QStringLiteral("file"), QStringLiteral("file-delete"), QStringLiteral("file-type"),
        QStringLiteral("auto-login"), QStringLiteral("log-backup"), QStringLiteral("buffer"), QStringLiteral("rate-limit"),
        QStringLiteral("name") };
    return ValueOptions;
}

QString optionLabel(const QString &option)
{
    // The command-line label, such as "backup" giving "--backup".
    return QStringLiteral("--") + option;
}

/// The texts an option may take, in the current language (the editor's drop-down choices).
QStringList dvrOptionChoices(const QString &option, const lang::StringTable &t)
{
    // Matching is exact and case-sensitive, because applyDvrOptions compares with
    // QStringList::contains.
    if (option == QLatin1String("backup") || option == QLatin1String("log-backup"))
        return { t.text(20032), t.text(20031) };
    if (option == QLatin1String("auto-login"))
        return { t.text(20029), t.text(20028) };
    if (option == QLatin1String("file"))
        return { t.text(20062), t.text(20063), t.text(20064) };
    if (option == QLatin1String("file-delete"))
        return { t.text(20032), t.text(20031), t.text(20066) };
    // The first file-type choice comes from lk3Text rather than the string table.
    if (option == QLatin1String("file-type"))
        return { lk3Text(), t.text(20067) };
    if (option == QLatin1String("buffer")) {
        QStringList l;
        // Eight block-size texts, indexes 0 to 7, in the order of words::blockSizeTextId.
        for (int i = 0; i < 8; ++i)
            l << t.text(words::blockSizeTextId(i));
        return l;
    }
    if (option == QLatin1String("range")) {
        QStringList l;
        // In periodList order; applyDvrOptions treats the last entry as the one that needs a date.
        for (const Period &p : periodList(t))
            l << p.text;
        return l;
    }
    // Free-text settings get an empty list; applyDvrOptions never sends them through its choice
    // check, where an empty list would reject every value.
    return {};
}

QString applyDvrOptions(
    const QMap<QString, QString> &options, DvrEditorRows &rows, const lang::StringTable &t, const OptionLabel &label)
{
    // An absent setting leaves the row alone and gives no error. A value outside the choices gives
    // a message such as "--file-type takes one of: ..." that lists every allowed text.
    const auto choice = [&](const QString &option, QString &row) -> QString {
        if (!options.contains(option))
            return {};
        const QString value = options.value(option);
        const QStringList allowed = dvrOptionChoices(option, t);
        if (!allowed.contains(value))
            return QStringLiteral("%1 takes one of: %2").arg(label(option), allowed.join(QStringLiteral(", ")));
        row = value;
        return {};
    };
    // No check at all, so an empty value empties the row.
    const auto plain = [&](const QString &option, QString &row) {
        if (options.contains(option))
            row = options.value(option);
    };
    plain(QStringLiteral("name"), rows.name);
    plain(QStringLiteral("group"), rows.group);
    plain(QStringLiteral("address"), rows.address);
    plain(QStringLiteral("port"), rows.port);
    plain(QStringLiteral("user"), rows.loginId);
    // An empty MAC is accepted and empties the row.
    if (options.contains(QStringLiteral("mac"))) {
        // A MAC6 names the DVR's files and tables: six hexadecimal digits, or nothing (not known yet).
        const QString mac = options.value(QStringLiteral("mac"));
        if (!mac.isEmpty() && !store::schema::isMac6(mac))
            return QStringLiteral("%1 takes six hexadecimal digits").arg(label(QStringLiteral("mac")));
        rows.mac = mac;
    }
    plain(QStringLiteral("description"), rows.description);
    plain(QStringLiteral("rate-limit"), rows.rateLimit);
    // Settings are applied in order and the function returns at the first error, so rows set
    // earlier in the same call stay changed.
    for (const auto &[option, row] :
        std::initializer_list<std::pair<const char *, QString *>> { { "backup", &rows.backup }, { "file", &rows.file },
            { "file-delete", &rows.fileDelete }, { "file-type", &rows.fileType }, { "auto-login", &rows.autoLogin },
            { "log-backup", &rows.backupEventLog }, { "buffer", &rows.bufferSize } }) {
        if (QString e = choice(QString::fromLatin1(option), *row); !e.isEmpty())
            return e;
    }
    // A date wins over a range: when both are given, the range value is never looked at.
    if (options.contains(QStringLiteral("date"))) {
        const QDate date = QDate::fromString(options.value(QStringLiteral("date")), Qt::ISODate);
        if (!date.isValid())
            return QStringLiteral("%1 takes a date as YYYY-MM-DD").arg(label(QStringLiteral("date")));
        rows.userDate = date;
        rows.range = date.toString(Qt::ISODate); // matches no range text: "User Select" with this date
    } else if (options.contains(QStringLiteral("range"))) {
        if (QString e = choice(QStringLiteral("range"), rows.range); !e.isEmpty())
            return e;
        // Choosing the last period by name alone is refused, because only "--date" can supply its
        // day.
        if (rows.range == periodList(t).back().text)
            return QStringLiteral("%1 \"%2\" needs %3 YYYY-MM-DD")
                .arg(label(QStringLiteral("range")), rows.range, label(QStringLiteral("date")));
    }
    // The given list replaces the whole set. Empty pieces are skipped, so "," clears every day,
    // and a repeated name sets the same flag twice.
    if (options.contains(QStringLiteral("weekdays"))) {
        const std::vector<Weekday> days = weekdayList(t);
        rows.weekdays = {};
        for (const QString &w : options.value(QStringLiteral("weekdays")).split(u',', Qt::SkipEmptyParts)) {
            const QString day = w.trimmed();
            auto it = std::find_if(days.begin(), days.end(), [&day](const Weekday &d) { return d.text == day; });
            if (it == days.end()) {
                QStringList names;
                for (const Weekday &d : days)
                    names << d.text;
                return QStringLiteral("%1 takes a comma-separated list of: %2")
                    .arg(label(QStringLiteral("weekdays")), names.join(QStringLiteral(", ")));
            }
            rows.weekdays[static_cast<std::size_t>(it->index)] = true;
        }
    }
    // An empty string means every given setting was applied.
    return {};
}

} // namespace kestrel::directory::admin
