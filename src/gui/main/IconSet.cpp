#include "gui/main/IconSet.h"

#include <QHash>

#include <array>

/// The icons are compiled into the static window library; its resources are registered once here,
/// since a static library's own initialiser may be left out by the linker.
static void registerIconResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(main);
        return true;
    }();
    (void)done;
}

namespace kestrel::gui {

namespace {
QIcon ours(const char *name)
{
    registerIconResources();
    // Made once per name: icons are asked for on every repaint of the tree.
    static QHash<QString, QIcon> cache;
    const QString path = QStringLiteral(":/kestrel/main/icons/%1.svg").arg(QLatin1StringView(name));
    auto found = cache.constFind(path);
    if (found == cache.cend())
        found = cache.insert(path, QIcon(path));
    return *found;
}
} // namespace

QIcon IconSet::tree(int number)
{
    static constexpr std::array<const char *, 10> names { "tree-dvr-systems", "tree-backup-systems", "tree-group",
        "tree-dvr-off", "tree-dvr-on", "tree-dvr-copying", "tree-dvr-failed", "tree-dvr-halted", "tree-day",
        "tree-day-copying" };
    if (number < 0 || number >= static_cast<int>(names.size()))
        number = 0;
    return ours(names[static_cast<std::size_t>(number)]);
}

QIcon IconSet::command(Command c)
{
    struct Pair
    {
        const char *ours;
        const char *theme; ///< freedesktop icon name; empty: always ours
    };
    static constexpr std::array<Pair, 9> pairs { {
        { "cmd-login", "" },
        { "cmd-configuration", "preferences-system" },
        { "cmd-log-viewer", "" },
        { "cmd-exit", "application-exit" },
        { "cmd-start-backup", "media-playback-start" },
        { "cmd-stop-backup", "media-playback-stop" },
        { "cmd-check-all", "" },
        { "cmd-uncheck-all", "" },
        { "cmd-about", "help-about" },
    } };
    const Pair &p = pairs[static_cast<std::size_t>(c)];
    const QIcon fallback = ours(p.ours);
    if (*p.theme == 0)
        return fallback;
    return QIcon::fromTheme(QLatin1StringView(p.theme), fallback);
}

QIcon IconSet::disk()
{
    return ours("list-disk");
}
QIcon IconSet::transfer()
{
    return ours("list-transfer");
}
QString IconSet::bottomListBackground()
{
    registerIconResources();
    return QStringLiteral(":/kestrel/main/icons/bottom-list-background.svg");
}

} // namespace kestrel::gui
