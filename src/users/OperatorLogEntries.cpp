/*
 * Builds the program-log entries for an operator's login, logout and lock. Each entry gets a type
 * coded from the Program origin and the kind of access, and a description looked up in the given
 * string table by text number.
 */
#include "users/OperatorLogEntries.h"

#include "lang/StringTable.h"

namespace kestrel::users::operatorlog {

namespace {
logs::ProgramLogEntry entry(logs::LogAccess access, QString description)
{
    logs::ProgramLogEntry e;
    // Only type and description are filled here; every other field keeps its default.
    e.type = logs::LogType { .origin = logs::LogOrigin::Program, .access = access }.code();
    e.description = std::move(description);
    return e;
}
} // namespace

logs::ProgramLogEntry login(const lang::StringTable &texts)
{
    return entry(logs::LogAccess::Login, texts.text(textid::OperatorLogin));
}

logs::ProgramLogEntry logout(const lang::StringTable &texts)
{
    return entry(logs::LogAccess::Logout, texts.text(textid::OperatorLogout));
}

logs::ProgramLogEntry lock(const lang::StringTable &texts)
{
    return entry(logs::LogAccess::Lock, texts.text(textid::Lock));
}

} // namespace kestrel::users::operatorlog
