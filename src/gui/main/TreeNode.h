#pragma once

#include "engine/EngineTypes.h"

#include <QDate>
#include <QMetaType>
#include <QString>

namespace kestrel::gui {

/// The two roots of the disk and DVR tree.
enum class TreeRoot : int { None = 0, DvrSystems = 1, BackupSystems = 2 };

/// What a node of the tree stands for.
enum class TreeNodeKind : int { None, Root, Group, RemovedGroup, Dvr, Day };

/// The state code of a DVR node: 0 not logged in, 1 logged in, 4 login failed or connection lost,
/// bit 3 (8) copying, 16 backup halted until its message closes. Bit 0 means "logged in".
namespace dvrstate {
inline constexpr int NotLoggedIn = 0;
inline constexpr int LoggedIn = 1;
inline constexpr int Failed = 4;
inline constexpr int Copying = 8;
inline constexpr int Halted = 16;

/// The code of a DVR under "DVR Systems" for the engine's state. A halted backup is still a
/// logged-in DVR (1 | 16), so that the operator can stop it or log it out.
inline int of(engine::DvrState s)
{
    switch (s) {
    case engine::DvrState::LoggedIn:
        return LoggedIn;
    case engine::DvrState::Copying:
        return LoggedIn | Copying;
    case engine::DvrState::Halted:
        return LoggedIn | Halted;
    case engine::DvrState::Failed:
        return Failed;
    case engine::DvrState::NotLoggedIn:
    case engine::DvrState::LoggingIn:
        break;
    }
    return NotLoggedIn;
}
inline bool loggedIn(int code)
{
    return (code & LoggedIn) != 0;
}
} // namespace dvrstate

/// What the operator selected in the tree: everything another view needs to show it, as values.
struct TreeSelection
{
    TreeNodeKind kind = TreeNodeKind::None;
    TreeRoot root = TreeRoot::None;
    int key = -1; ///< DVR key; -1 for a removed DVR (then `mac6` names it)
    QString mac6; ///< the DVR's MAC6 when known
    QString group; ///< the group of a group, DVR or day node
    QDate day; ///< the day of a day node
    int state = 0; ///< the DVR's state code (DVR and day nodes)

    bool operator==(const TreeSelection &) const = default;
};

} // namespace kestrel::gui

Q_DECLARE_METATYPE(kestrel::gui::TreeSelection)
