#pragma once

#include <QHash>
#include <QString>

#include <optional>

namespace kestrel::lang {

/// A language file read with the rules of a Windows profile (".ini") file: sections and keys are
/// compared without regard to case, blanks around keys and values are dropped, a value enclosed
/// in matching quotes loses them, lines starting with ';' are comments, the first occurrence of a
/// section or key wins, and every value is cut to 449 characters.
///
/// The file is read once, when loaded; UTF-8 (with or without a byte-order mark) and UTF-16 with
/// a byte-order mark are understood, anything else is read as Latin-1.
class LanguageFile
{
public:
    static constexpr int MaxValueLength = 449;

    LanguageFile() = default;
    /// Reads the file. A missing or unreadable file gives an unloaded object.
    static LanguageFile load(const QString &path);
    /// Parses text already in memory (tests, tools).
    static LanguageFile parse(const QString &text);

    bool isLoaded() const { return m_loaded; }
    /// The value of `key` in `section`, or nothing when the section or key is absent.
    /// An empty value is returned as an empty text (not as nothing).
    std::optional<QString> value(const QString &section, const QString &key) const;

private:
    bool m_loaded = false;
    QHash<QString, QHash<QString, QString>> m_sections; // lower-cased section -> lower-cased key -> value
};

} // namespace kestrel::lang
