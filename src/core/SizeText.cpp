/*
 * Picks a unit by thresholds and divides with integer truncation below a gigabyte.
 */
#include "core/SizeText.h"

namespace kestrel::core {

QString sizeText(std::int64_t n)
{
    if (n < 1024)
        return QString::asprintf("%4d  B", static_cast<int>(n));
    if (n < 1024000)
        return QString::asprintf("%4d KB", static_cast<int>(n / 1024));
    if (n < 1024000000)
        return QString::asprintf("%4d MB", static_cast<int>(n / 1024000));
    // Example: 1,536,000,000 bytes gives "1.500 GB"; 1,023,999 bytes, one step below, gives " 999
    // KB".
    return QString::asprintf("%.3f GB", static_cast<double>(n) / 1024000000.0);
}

} // namespace kestrel::core
