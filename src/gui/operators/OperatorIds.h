#pragma once

namespace kestrel::gui::operators {

/// Dialog and control numbers of the login windows, as language files name them.
namespace ids {
inline constexpr int LoginDialog = 132;
inline constexpr int LoginIdEdit = 4001;
inline constexpr int LoginPasswordEdit = 4003;
inline constexpr int LoginOk = 4004;
inline constexpr int LoginCancel = 4005;

/// The new password after a login with the installation's default password.
inline constexpr int PasswordChangeDialog = 921;
inline constexpr int NewPasswordLabel = 4001;
inline constexpr int NewPasswordEdit = 4002;
inline constexpr int RepeatedPasswordLabel = 4003;
inline constexpr int RepeatedPasswordEdit = 4004;
inline constexpr int PasswordChangeOk = 4005;
inline constexpr int PasswordChangeCancel = 4006;

inline constexpr int LogoutDialog = 153;
inline constexpr int LogoutCancel = 4002;

/// The main menu's "Login/Logout" command.
inline constexpr int LoginLogoutCommand = 32786;
} // namespace ids

} // namespace kestrel::gui::operators
