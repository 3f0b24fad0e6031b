#pragma once

#include <QString>

#include <cstdint>

namespace kestrel::core {

class ProgramDirectory;

/// Site values and secrets that are not compiled in: read from `kestrelpro2.conf` (INI) in the
/// program directory, each falling back to the product's default when the file or key is absent.
///
/// The file's keys (all optional):
///   [Database] ProgramPassword, LogPassword, MarrowPassword, OldKestrelPassword
///   [Users]    DefaultAdminPassword
///   [DynamicDns] Domain, Server, Port
///   [Update]   ServerUrl, PublicKey (path of a PEM file)
///   [Backup]   RateLimit (kbit/s all copies together may ask DVRs for; 0 or absent: none)
///
/// Never log or show a value of this class: most of them are secrets.
struct Settings
{
    static constexpr const char *FileName = "kestrelpro2.conf";

    QString programPassword;      ///< KESTRELDVR/KESTRELDVRBK/KESTRELLOG/KESTRELFILE.MDB
    QString logPassword;          ///< every <MAC6>.MDB
    QString marrowPassword;       ///< databases of the sibling program, read on import
    QString oldKestrelPassword;   ///< DVR database of the earlier generation, read on import
    QString defaultAdminPassword; ///< password of the "admin" account created in an empty user table
    /// PBKDF2 rounds of a newly hashed account password (stored hashes keep their own count).
    int passwordHashRounds = 310000;

    QString ddnsDomain;           ///< the maker's dynamic-DNS domain
    QString ddnsServer;           ///< IPv4 address of its name server
    std::uint16_t ddnsPort = 53;

    QString updateServerUrl;      ///< scheme://host[:port] of the update server, no trailing '/'
    QString updatePublicKeyPath;  ///< PEM public key that signs downloads; empty: built-in key
    std::int64_t copyRateLimit = 0; ///< kbit/s every copy together keeps to; 0: no limit

    /// The product's defaults.
    static Settings defaults();
    /// Defaults overlaid with the settings file of the directory. A missing file is not an error;
    /// an unreadable one yields the defaults too.
    static Settings load(const ProgramDirectory &dir);
};

} // namespace kestrel::core
