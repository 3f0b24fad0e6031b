#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace kestrel::gui::config {

/// The style word a page attaches to each row of a property list: which editor the value gets
/// and how the row is drawn. 0 is a read-only row.
namespace style {
inline constexpr std::uint32_t Edit = 0x1; ///< edit box
inline constexpr std::uint32_t DropDown = 0x2; ///< drop-down list of fixed choices
inline constexpr std::uint32_t Secret = 0x4; ///< hidden characters; drawn as asterisks
inline constexpr std::uint32_t Limited = 0x8; ///< at most limit() characters (bits 16-31)
inline constexpr std::uint32_t Digits = 0x10; ///< digits only
inline constexpr std::uint32_t Browse = 0x40; ///< edit box with a "..." button: a file chooser
inline constexpr std::uint32_t Bold = 0x80; ///< bold, highlighted row
inline constexpr std::uint32_t Mac = 0x100; ///< a MAC6 shown with the vendor prefix
inline constexpr std::uint32_t Folder = 0x200; ///< with Browse: a folder chooser instead
inline constexpr std::uint32_t CheckList = 0x400; ///< drop-down check list

/// An edit box of at most `chars` characters with the given extra bits.
constexpr std::uint32_t limitedEdit(int chars, std::uint32_t extra = 0)
{
    return Edit | Limited | extra | (static_cast<std::uint32_t>(chars) << 16);
}
/// The character limit of a Limited row (0 when none).
constexpr int limit(std::uint32_t word)
{
    return (word & Limited) ? static_cast<int>(word >> 16) : 0;
}
/// Whether the row's value has an editor of any kind.
constexpr bool editable(std::uint32_t word)
{
    return (word & (Edit | DropDown | Browse | CheckList)) != 0;
}
} // namespace style

/// The text a value cell shows: asterisks for a secret (as many as its limit, else eight, never
/// the value), the vendor-prefixed form of a MAC ("N/A" for "000000"), the value otherwise.
QString displayValue(const QString &value, std::uint32_t word);

/// "1A2B3C" as "02-7E-91-1A-2B-3C"; "000000" (no MAC known) as "N/A".
QString macText(const QString &mac6);

enum class Direction { Forwards, Backwards };

/// The row whose editor opens when an editor is asked for at `row`: that row when it is
/// editable, else the nearest editable row in the direction (forwards up to the last row,
/// backwards down to row 1 only). -1 when there is none or `row` is outside the rows.
int editableRowFrom(int row, Direction direction, int rowCount, const std::function<std::uint32_t(int)> &styleOf);

} // namespace kestrel::gui::config
