/*
 * Resolves text numbers against the sorted built-in table and the selected language file. The file
 * sits behind a shared pointer under a read-write lock, so a language change swaps the whole file
 * at once. Readers copy the pointer and keep using the old file until they finish.
 */
#include "lang/StringTable.h"

#include "lang/BuiltinStrings.h"

#include <algorithm>
#include <array>

namespace kestrel::lang {

StringTable::StringTable()
    : m_file(std::make_shared<LanguageFile>())
{
}

StringTable::StringTable(const QString &languageFilePath)
    : StringTable()
{
    setLanguageFile(languageFilePath);
}

void StringTable::setLanguageFile(const QString &path)
{
    // The file is read before the write lock is taken, so readers are not blocked during file I/O.
    auto file = std::make_shared<const LanguageFile>(LanguageFile::load(path));
    QWriteLocker lock(&m_lock);
    m_path = path;
    m_file = std::move(file);
}

QString StringTable::languageFilePath() const
{
    QReadLocker lock(&m_lock);
    return m_path;
}

std::shared_ptr<const LanguageFile> StringTable::languageFile() const
{
    QReadLocker lock(&m_lock);
    return m_file;
}

QString StringTable::builtinText(int id)
{
    const auto &table = builtinStrings();
    // The binary search needs builtinStrings() sorted by id; an absent id yields an empty text.
    const auto it = std::lower_bound(table.begin(), table.end(), id,
                                     [](const BuiltinString &s, int value) { return s.id < value; });
    if (it == table.end() || it->id != id)
        return {};
    return QString::fromUtf16(it->text);
}

QString StringTable::text(int id) const
{
    QString result = builtinText(id);
    const auto file = languageFile();
    if (!file->isLoaded())
        return result;
    const auto value = file->value(QStringLiteral("StringTable"), QString::number(id));
    // An empty translation falls back to the built-in text instead of blanking it.
    if (value && !value->isEmpty()) {
        result = *value;
        // The two characters backslash and n in the file become a line break.
        result.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    }
    return result;
}

int modelNameId(int systemId, int variant)
{
    // Rows are system ids 0 to 14, columns the three variants; 0 marks a combination the family
    // does not have. Rows 0 to 2 are not in use.
    // clang-format off
    static constexpr std::array<std::array<int, 3>, 15> table = {{
        {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
        {20119, 20120, 20121},  // 3
        {20122, 20123, 0},      // 4
        {20124, 20125, 0},      // 5
        {20126, 20127, 0},      // 6
        {20128, 20129, 0},      // 7
        {20241, 20242, 0},      // 8
        {20243, 20244, 0},      // 9
        {20245, 20246, 0},      // 10
        {20247, 20248, 0},      // 11
        {20249, 20250, 0},      // 12
        {20251, 20252, 0},      // 13
        {20253, 20254, 0},      // 14
    }};
    // clang-format on
    if (systemId < 3 || systemId > 14 || variant < 0 || variant > 2)
        return ids::Unknown;
    // System id 4 with variant 2 finds 0 and so returns Unknown, while system id 3 with variant 2
    // finds 20121.
    const int id = table[static_cast<std::size_t>(systemId)][static_cast<std::size_t>(variant)];
    return id ? id : ids::Unknown;
}

} // namespace kestrel::lang
