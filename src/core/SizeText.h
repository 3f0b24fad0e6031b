#pragma once

#include <QString>

#include <cstdint>

namespace kestrel::core {

/// A byte count as the program shows it everywhere: "%4d  B" below 1024, "%4d KB" below
/// 1,024,000, "%4d MB" above (one MB being 1,024,000 bytes), and for 64-bit counts from
/// 1,024,000,000 on "%.3f GB".
QString sizeText(std::int64_t bytes);

} // namespace kestrel::core
