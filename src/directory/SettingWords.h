#pragma once

#include <QDate>
#include <QString>

#include <array>
#include <cstdint>

namespace kestrel::directory {

/// Field access to the two packed setting words of a DVR record: DVR_BACKUP (backup rules) and
/// DVR_CONFIG (login, log backup and block size). The words are stored as signed 32-bit columns;
/// everything here works on their unsigned bit pattern.
namespace words {

inline constexpr std::uint32_t AutomaticBackup = 1u << 31;
inline constexpr std::uint32_t SelfPlaying = 1u << 30;
inline constexpr std::uint32_t NoAutoLogin = 1u << 1;
inline constexpr std::uint32_t ManualLogBackup = 1u << 2;

/// "File" values (bits 24-27) and "File Delete" values (bits 28-29).
enum FileKind : int { FileEvent = 4, FileManual = 8, FileAll = 12 };
enum FileDelete : int { DeleteNone = 0, DeleteOnFullDisk = 1, DeleteManual = 2, DeleteAutomatic = 3 };

inline std::uint32_t bits(std::int32_t stored) { return static_cast<std::uint32_t>(stored); }
inline std::int32_t stored(std::uint32_t word) { return static_cast<std::int32_t>(word); }

inline int rangeIndex(std::uint32_t backup) { return static_cast<int>(backup & 0xFFFF); }
inline int weekdayMask(std::uint32_t backup) { return static_cast<int>((backup >> 16) & 0xFF); }
inline int fileKind(std::uint32_t backup) { return static_cast<int>((backup >> 24) & 0x0F); }
inline int fileDelete(std::uint32_t backup) { return static_cast<int>((backup >> 28) & 0x3); }
inline bool selfPlaying(std::uint32_t backup) { return (backup & SelfPlaying) != 0; }
inline bool automaticBackup(std::uint32_t backup) { return (backup & AutomaticBackup) != 0; }

inline bool autoLogin(std::uint32_t config) { return (config & NoAutoLogin) == 0; }
inline bool automaticLogBackup(std::uint32_t config) { return (config & ManualLogBackup) == 0; }
inline int blockSizeIndex(std::uint32_t config) { return static_cast<int>(config >> 24); }

/// Bytes requested per transfer block, by block-size index.
inline constexpr std::array<std::int32_t, 8> BlockSizes = {262144, 131072, 61440, 53248, 40960, 32768, 20480, 12288};
/// A session's block size before its record is read, and for an index outside the table.
inline constexpr std::int32_t DefaultBlockSize = 61440;
inline constexpr int DefaultBlockSizeIndex = 2;
std::int32_t blockSizeBytes(int index);
/// String number of a block size's text ("256 KBytes" ... "10 KBytes").
inline int blockSizeTextId(int index) { return 20197 + index; }

} // namespace words

} // namespace kestrel::directory
