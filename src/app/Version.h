#pragma once

#include <QString>

namespace kestrel::app {

/// This build's version: 2.0.3, build 5.
struct Version
{
    static constexpr int Major = 2;
    static constexpr int Minor = 0;
    static constexpr int Build = 3;
    static constexpr int Revision = KESTREL_BUILD_NUMBER;

    /// "2.0.3(Build 5)", as shown to the operator.
    static QString displayText();
    /// "02.00.03.0005", as compared with the update server's version file.
    static QString comparableText();
    /// True when the live-update features are switched off for this build.
    static constexpr bool updateFeaturesOff() { return KESTREL_UPDATE_SWITCH == 2710; }
};

} // namespace kestrel::app
