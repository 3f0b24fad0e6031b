/*
 * Builds the settings from the compiled-in defaults, then overlays each key the INI file in the
 * program directory holds. A key is read only when it is present, so an absent key keeps its
 * default.
 */
#include "core/Settings.h"

#include "core/ProgramDirectory.h"

#include <QSettings>

namespace kestrel::core {

Settings Settings::defaults()
{
    Settings s;
    s.programPassword = QStringLiteral("TORVAKE8316");
    s.logPassword = QStringLiteral("QUV7318");
    s.marrowPassword = QStringLiteral("QUV7318");
    s.oldKestrelPassword = QStringLiteral("GRENDALIMOR73164");
    s.defaultAdminPassword = QStringLiteral("58317462");
    s.ddnsDomain = QStringLiteral("larkspire-dvr.net");
    s.ddnsServer = QStringLiteral("198.51.100.53");
    s.ddnsPort = 53;
    s.updateServerUrl = QStringLiteral("https://update.larkspire-dvr.net");
    return s;
}

Settings Settings::load(const ProgramDirectory &dir)
{
    Settings s = defaults();
    QSettings ini(dir.file(QString::fromLatin1(FileName)), QSettings::IniFormat);
    // contains() decides, not the value, so a key present with an empty value replaces the default
    // with empty text.
    auto text = [&ini](const char *key, QString &value) {
        const QString k = QString::fromLatin1(key);
        if (ini.contains(k))
            value = ini.value(k).toString();
    };
    text("Database/ProgramPassword", s.programPassword);
    text("Database/LogPassword", s.logPassword);
    text("Database/MarrowPassword", s.marrowPassword);
    text("Database/OldKestrelPassword", s.oldKestrelPassword);
    text("Users/DefaultAdminPassword", s.defaultAdminPassword);
    if (ini.contains(QStringLiteral("Users/PasswordHashRounds"))) {
        bool ok = false;
        const int rounds = ini.value(QStringLiteral("Users/PasswordHashRounds")).toInt(&ok);
        // A value that is not an integer, or is below 1 such as 0, keeps the default of 310000
        // rounds.
        if (ok && rounds >= 1)
            s.passwordHashRounds = rounds;
    }
    text("DynamicDns/Domain", s.ddnsDomain);
    text("DynamicDns/Server", s.ddnsServer);
    if (ini.contains(QStringLiteral("DynamicDns/Port"))) {
        bool ok = false;
        const uint port = ini.value(QStringLiteral("DynamicDns/Port")).toUInt(&ok);
        // Accepted range is 1 to 65535; "70000", "0" or "abc" keep port 53.
        if (ok && port > 0 && port < 65536)
            s.ddnsPort = static_cast<std::uint16_t>(port);
    }
    text("Update/ServerUrl", s.updateServerUrl);
    // The defaults leave this empty, so unless the file sets it the built-in key is used.
    text("Update/PublicKey", s.updatePublicKeyPath);
    if (ini.contains(QStringLiteral("Backup/RateLimit"))) {
        bool ok = false;
        const qlonglong limit = ini.value(QStringLiteral("Backup/RateLimit")).toLongLong(&ok);
        // A negative or non-numeric limit is ignored; 0 is accepted and means no limit.
        if (ok && limit >= 0)
            s.copyRateLimit = limit;
    }
    return s;
}

} // namespace kestrel::core
