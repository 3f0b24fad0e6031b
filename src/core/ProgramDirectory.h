#pragma once

#include <QString>

namespace kestrel::core {

/// Where every database, temporary file, language file and the player live.
///
/// Chosen in this order: an explicit directory (the `--data-dir` option), the `KESTREL_HOME`
/// environment variable, the directory of the executable when it holds a file named `portable`,
/// otherwise `$XDG_DATA_HOME/KestrelPRO2/` (by default `~/.local/share/KestrelPRO2/`).
/// The path always ends with '/'.
class ProgramDirectory
{
public:
    /// Resolves the directory without creating it. `explicitDir` may be empty.
    static ProgramDirectory resolve(const QString &explicitDir);
    /// A program directory at a known path (tests, tools).
    static ProgramDirectory at(const QString &dir);

    const QString &path() const { return m_path; }
    /// path() + name
    QString file(const QString &name) const { return m_path + name; }

    /// Creates the directory (and its parents) when it is missing. False when it cannot be
    /// created or is not a writable directory; `error` then says why.
    bool ensureExists(QString *error = nullptr) const;

private:
    explicit ProgramDirectory(QString path);
    QString m_path;
};

} // namespace kestrel::core
