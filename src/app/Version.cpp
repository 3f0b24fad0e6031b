/*
 * Formats the version constants, once for display and once zero-padded so fields compare as text.
 */
#include "app/Version.h"

namespace kestrel::app {

QString Version::displayText()
{
    return QString::asprintf("%d.%d.%d(Build %d)", Major, Minor, Build, Revision);
}

QString Version::comparableText()
{
    return QString::asprintf("%02d.%02d.%02d.%04d", Major, Minor, Build, Revision);
}

} // namespace kestrel::app
