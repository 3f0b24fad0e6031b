#pragma once

#include "update/ReleaseVersion.h"

#include <QByteArray>
#include <QString>

namespace kestrel::update {

/// The version texts of the update check, and the comparison of the server's version file with
/// this build's version.
///
/// The comparison is a plain byte-wise text comparison of the zero-padded form, so the server's
/// version file must be written zero-padded ("02.00.10.0001"): "2.0.10.1" also counts as newer
/// than "02.00.03.0005", because '2' sorts after '0'.
struct UpdateVersion
{
    int major = 0;
    int minor = 0;
    int build = 0;
    int revision = 0;

    /// A version file of this many bytes or more is ignored.
    static constexpr qsizetype VersionFileLimit = 100;
    /// At most this many bytes of the version file are read.
    static constexpr qsizetype VersionFileReadLimit = 1024;

    /// "%02d.%02d.%02d.%04d": "02.00.03.0005".
    QString comparableText() const;
    /// "%d.%d.%d(Build %d)": "2.0.3(Build 5)".
    QString displayText() const;
    /// The same four numbers, as release manifests are compared with.
    ReleaseVersion release() const { return { major, minor, build, revision }; }

    /// The server's version file as text: cut at a zero byte, every carriage return and line
    /// feed turned into a blank, blanks trimmed at both ends.
    static QByteArray serverText(const QByteArray &versionFile);
    /// The server's text as a display text: split at '.' into at most four pieces, each read as
    /// a decimal number (leading zeros and trailing junk ignored, missing pieces 0).
    static QString displayTextOf(const QByteArray &serverText);
    /// True when the version file names a newer version than `current`: it is shorter than
    /// VersionFileLimit bytes and its text is greater, byte by byte, than the comparable text.
    static bool isNewer(const QByteArray &versionFile, const UpdateVersion &current);
};

} // namespace kestrel::update
