#pragma once

#include "lang/LanguageFile.h"

#include <QReadWriteLock>
#include <QString>

#include <memory>

namespace kestrel::lang {

/// Every user-visible text by number: the built-in English text, replaced by the language file's
/// "StringTable" value when one is selected and the value is not empty ("\n" pairs in it become
/// line breaks). Safe to use from any thread; the language can be changed while others read.
class StringTable
{
public:
    /// Built-in texts only.
    StringTable();
    /// Built-in texts, overridden by the language file at `languageFilePath` (may be empty).
    explicit StringTable(const QString &languageFilePath);

    StringTable(const StringTable &) = delete;
    StringTable &operator=(const StringTable &) = delete;

    /// Selects another language file; an empty path or a missing file means the built-in texts.
    void setLanguageFile(const QString &path);
    QString languageFilePath() const;
    /// The loaded language file (unloaded when none is selected or it could not be read).
    std::shared_ptr<const LanguageFile> languageFile() const;

    /// The text with that number; an unknown number gives an empty text.
    QString text(int id) const;
    /// The built-in English text, whatever the language.
    static QString builtinText(int id);

private:
    mutable QReadWriteLock m_lock;
    QString m_path;
    std::shared_ptr<const LanguageFile> m_file;
};

/// String numbers of texts other code refers to by name.
namespace ids {
inline constexpr int Unknown = 20118;
inline constexpr int ProgramStart = 20138;
inline constexpr int ProgramExit = 20139;
inline constexpr int MainTitle = 57344;
} // namespace ids

/// The string number of a DVR model's display name: system id 3 to 14 and variant 0 to 2 name a
/// model of the family or "Unknown"; everything else is "Unknown".
int modelNameId(int systemId, int variant);

} // namespace kestrel::lang
