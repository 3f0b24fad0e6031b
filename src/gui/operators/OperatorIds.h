#pragma once

namespace kestrel::gui::operators {

/// Dialog and control numbers of the login windows, as language files name them.
namespace ids {
inline constexpr int LoginDialog = 132;
inline constexpr int LoginIdEdit = 4001;
inline constexpr int LoginPasswordEdit = 4003;
inline constexpr int LoginOk = 4004;
inline constexpr int LoginCancel = 4005;

inline constexpr int LogoutDialog = 153;
inline constexpr int LogoutCancel = 4002;

/// The main menu's "Login/Logout" command.
inline constexpr int LoginLogoutCommand = 32786;
} // namespace ids

} // namespace kestrel::gui::operators
