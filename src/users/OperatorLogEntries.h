#pragma once

#include "logs/ProgramLogEntry.h"

namespace kestrel::lang {
class StringTable;
}

namespace kestrel::users {

/// The program-log entries of the operators' own events, described in the language of the
/// moment (the log keeps the language it was written in). LOG_ID and LOG_NAME come from the
/// current operator when the entry is written, so the login entry is written after the operator
/// is set and the logout entry before it is cleared.
namespace operatorlog {

/// "KestrelPRO2 Login", ND_I____.
logs::ProgramLogEntry login(const lang::StringTable &texts);
/// "KestrelPRO2 Logout", ND_U____.
logs::ProgramLogEntry logout(const lang::StringTable &texts);
/// "Lock", ND_K____.
logs::ProgramLogEntry lock(const lang::StringTable &texts);

} // namespace operatorlog

/// String numbers of the texts these entries and the login windows use.
namespace textid {
inline constexpr int OperatorLogin = 20154;
inline constexpr int OperatorLogout = 20155;
inline constexpr int Logout = 20108;
inline constexpr int Lock = 20109;
inline constexpr int UserId = 20090;
inline constexpr int Password = 20038;
inline constexpr int Exit = 30000;
// The new password that follows a login with the installation's default password.
inline constexpr int DefaultPasswordMustChange = 20920;
inline constexpr int NewPasswordEmpty = 20921;
inline constexpr int NewPasswordTooLong = 20922;
inline constexpr int NewPasswordsDiffer = 20923;
inline constexpr int NewPasswordIsDefault = 20924;
inline constexpr int NewPasswordNotStored = 20925;
// A login whose ID or password is wrong (which of the two is not said).
inline constexpr int LoginRefused = 20926;
} // namespace textid

} // namespace kestrel::users
