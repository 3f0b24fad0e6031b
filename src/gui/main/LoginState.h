#pragma once

namespace kestrel::gui {

/// Where the operator's session stands, as the window's commands see it.
enum class LoginState : int {
    NotYet = 0, ///< nobody has logged in since the start
    LoggedIn = 1, ///< an operator works
    Locked = 2, ///< everything runs, every window waits for a login
    LoggedOut = 3 ///< the operator logged out; DVR connections are closed
};

} // namespace kestrel::gui
