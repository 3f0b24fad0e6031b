#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace kestrel::gui::config {

/// The values of OPTION_TABLE as the running program holds them.
struct ProgramOptions
{
    QString languagePath; ///< empty: the built-in English
    std::uint8_t loginFlags = 0; ///< AUTOLOGON (users::loginflag)
    std::uint8_t updateMode = 0; ///< LIVEUPDATE: 0 manual, 1 at start-up

    bool operator==(const ProgramOptions &) const = default;
};

/// How the option page reaches the running program.
struct OptionLinks
{
    /// The program's values when the dialog opens (the option page keeps them up to date).
    ProgramOptions current {};
    /// False when the program's update features are switched off: "Update Check" is read-only.
    bool updateFeatures = true;
    /// After Apply has written the options: the program takes them as its own. With
    /// `languageChanged` it loads the new language and localises its windows again before the
    /// option page and the dialog follow.
    std::function<void(const ProgramOptions &applied, bool languageChanged)> applied {};
};

} // namespace kestrel::gui::config
