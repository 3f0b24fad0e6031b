/*
 * Describes the update server as a base address, the TLS configuration for reaching it and an
 * error text, and derives each file's URL from that base. at() sets the error for anything but an
 * https address with a host; fromSettings takes the address from the settings and may add CA
 * certificates named in the settings file.
 */
#include "update/UpdateServer.h"

#include "core/ProgramDirectory.h"
#include "core/Settings.h"
#include "update/ReleaseManifest.h"

#include <QSettings>

#include <QSslCertificate>

namespace kestrel::update {

UpdateServer UpdateServer::at(const QUrl &base)
{
    UpdateServer s;
    s.base = base;
    // Starting from the default configuration keeps its CA certificates; addCaCertificates adds to
    // them rather than replacing them.
    s.tls = QSslConfiguration::defaultConfiguration();
    // Every connection checks the server's certificate against this configuration: no TLS
    // session resumed from a connection that was trusted under other settings.
    s.tls.setSslOption(QSsl::SslOptionDisableSessionSharing, true);
    s.tls.setSslOption(QSsl::SslOptionDisableSessionPersistence, true);
    // Downloaded programs are run: never fetch them in the clear.
    if (!base.isValid() || base.scheme() != QLatin1StringView("https") || base.host().isEmpty())
        s.error = QStringLiteral("the update server must be an https:// address");
    return s;
}

UpdateServer UpdateServer::fromSettings(const core::Settings &settings, const core::ProgramDirectory &dir)
{
    UpdateServer s = at(QUrl(settings.updateServerUrl));
    const QSettings conf(dir.file(QString::fromLatin1(core::Settings::FileName)), QSettings::IniFormat);
    const QString authorities = conf.value(QStringLiteral("Update/CaCertificates")).toString();
    // A file without certificates sets error; the return value is not looked at here.
    if (!authorities.isEmpty())
        s.addCaCertificates(authorities);
    return s;
}

bool UpdateServer::addCaCertificates(const QString &pemPath)
{
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(pemPath, QSsl::Pem);
    if (certificates.isEmpty()) {
        error = QStringLiteral("no certificate in %1").arg(pemPath);
        return false;
    }
    tls.addCaCertificates(certificates);
    return true;
}

QUrl UpdateServer::resolved(const QString &pathAndQuery) const
{
    QString prefix = base.path();
    while (prefix.endsWith(u'/'))
        prefix.chop(1);
    QUrl url = base;
    const qsizetype query = pathAndQuery.indexOf(u'?');
    // With no '?', indexOf gives -1 and left(-1) yields the whole string, so the query stays as it
    // was on the base.
    url.setPath(prefix + pathAndQuery.left(query));
    if (query >= 0)
        url.setQuery(pathAndQuery.mid(query + 1));
    return url;
}

QUrl UpdateServer::versionFileUrl() const
{
    return resolved(QStringLiteral("/kestrel2/v1/version.txt"));
}

QUrl UpdateServer::programUrl() const
{
    return resolved(QStringLiteral("/kestrel2/v1/KestrelPRO2.exe"));
}

QUrl UpdateServer::manifestUrl() const
{
    return resolved(QStringLiteral("/kestrel2/v1/") + QString::fromLatin1(ReleaseManifest::FileName));
}

QUrl UpdateServer::manifestSignatureUrl() const
{
    return resolved(QStringLiteral("/kestrel2/v1/") + QString::fromLatin1(ReleaseManifest::SignatureFileName));
}

QUrl UpdateServer::reportUrl() const
{
    return resolved(QStringLiteral("/cgi-bin/kestrel_log.cgi?id="));
}

} // namespace kestrel::update
