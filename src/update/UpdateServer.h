#pragma once

#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <chrono>

namespace kestrel::core {
class ProgramDirectory;
struct Settings;
} // namespace kestrel::core

namespace kestrel::update {

/// Where the update server is and how it is reached: an HTTPS address (with an optional path
/// prefix) and the TLS settings. The addresses below the server are fixed:
///
/// | file | path |
/// |---|---|
/// | version file | /kestrel2/v1/version.txt |
/// | new program | /kestrel2/v1/KestrelPRO2.exe |
/// | release manifest | /kestrel2/v1/manifest.txt |
/// | its signature | /kestrel2/v1/manifest.txt.sig |
/// | report | /cgi-bin/kestrel_log.cgi?id= |
struct UpdateServer
{
    QUrl base; ///< https://host[:port][/prefix]
    QSslConfiguration tls; ///< the system's trusted authorities, plus the site's own if configured
    /// A request without any data for this long fails.
    std::chrono::milliseconds transferTimeout { 30000 };
    QString error; ///< why the server cannot be used (not https, unreadable certificates)

    /// From the settings ([Update] ServerUrl) and the directory's kestrelpro2.conf:
    /// [Update] CaCertificates, a PEM file of authorities trusted besides the system's, for a
    /// site's own server.
    static UpdateServer fromSettings(const core::Settings &settings, const core::ProgramDirectory &dir);
    /// A server at `base` trusting the system's authorities.
    static UpdateServer at(const QUrl &base);

    bool isUsable() const { return error.isEmpty(); }
    /// Adds the authorities of a PEM file to those trusted; false (and error set) when it holds none.
    bool addCaCertificates(const QString &pemPath);

    QUrl versionFileUrl() const;
    QUrl programUrl() const;
    QUrl manifestUrl() const;
    QUrl manifestSignatureUrl() const;
    QUrl reportUrl() const;

private:
    QUrl resolved(const QString &pathAndQuery) const;
};

} // namespace kestrel::update
