// kestrel-login-shots OUTPUT_DIR DATA_DIR: writes PNGs of the login (also refused), exit, logout
// and first password windows (the last with the problem of two passwords that differ), in
// English and in the shipped German translation, over a fresh data directory.
#include "core/Clock.h"
#include "core/ProgramDirectory.h"
#include "core/Settings.h"
#include "gui/localise/Localiser.h"
#include "gui/localise/TextCatalogue.h"
#include "gui/operators/LoginDialog.h"
#include "gui/operators/LogoutDialog.h"
#include "gui/operators/PasswordChangeDialog.h"
#include "lang/StringTable.h"
#include "store/DatabaseFiles.h"
#include "users/OperatorAccounts.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTextStream>

#include <cstdio>

using namespace kestrel;

namespace {

// Shows the widget and lets pending events run so it is laid out and painted, grabs it and saves
// the picture to `path`, then hides it again; false when the picture cannot be written.
bool save(QWidget &w, const QString &path)
{
    w.show();
    QApplication::processEvents();
    const bool ok = w.grab().save(path);
    w.hide();
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = QApplication::arguments();
    // Exactly two arguments must follow the program name; anything else ends with status 2 before
    // any directory is made.
    if (args.size() != 3) {
        err << "usage: kestrel-login-shots OUTPUT_DIR DATA_DIR\n";
        return 2;
    }
    // File names are appended to this string as they stand, so the trailing slash is what puts
    // each PNG inside OUTPUT_DIR.
    const QString out = args[1] + u'/';
    QDir().mkpath(out);
    QDir().mkpath(args[2]);
    const core::ProgramDirectory dir = core::ProgramDirectory::at(args[2]);
    const core::Settings settings = core::Settings::load(dir);
    const core::SystemClock clock;
    store::DatabaseFiles files(dir, settings, clock);
    // Without the DVR database the accounts cannot be read, so no picture is taken and the status
    // is 1.
    if (!files.prepareDvrDatabase()) {
        err << "cannot prepare the DVR database in " << args[2] << "\n";
        return 1;
    }
    users::OperatorAccounts accounts(files, settings);

    // A failed save does not stop the run: every remaining picture is still attempted, and the
    // status ends as 1.
    bool ok = true;
    const struct
    {
        const char *suffix;
        QString language;
    } languages[] = { { "", {} }, { "-de", QStringLiteral(KESTREL_SHIPPED_LANGUAGE_DIR "/Deutsch.ini") } };
    for (const auto &l : languages) {
        lang::StringTable texts(l.language);
        const QString suffix = QString::fromUtf8(l.suffix);
        {
            gui::operators::LoginDialog login(accounts, texts);
            login.idEdit()->setText(QStringLiteral("admin"));
            login.passwordEdit()->setText(QStringLiteral("secret"));
            // Taken before OK is pressed, so this picture shows only the filled-in fields.
            ok &= save(login, out + QStringLiteral("login%1.png").arg(suffix));
            // save() hid the window, so it is shown again before the click; the refusal then
            // appears in a visible window for the next picture.
            login.show();
            login.okButton()->click(); // no such account: refused in the window
            ok &= save(login, out + QStringLiteral("login-refused%1.png").arg(suffix));
        }
        {
            gui::operators::LoginDialog exit(accounts, texts, QStringLiteral("admin"));
            ok &= save(exit, out + QStringLiteral("login-exit%1.png").arg(suffix));
        }
        {
            gui::operators::LogoutDialog logout(texts, QStringLiteral("admin"));
            ok &= save(logout, out + QStringLiteral("logout%1.png").arg(suffix));
        }
        {
            gui::operators::PasswordChangeDialog change(accounts, texts, QStringLiteral("admin"));
            // Shown before the fields are filled and OK is clicked, for the same reason as the
            // login window: the refusal must be drawn in a visible window.
            change.show();
            change.passwordEdit()->setText(QStringLiteral("gate42"));
            change.repeatedEdit()->setText(QStringLiteral("gate24"));
            change.okButton()->click(); // refused in the window: the two differ
            ok &= save(change, out + QStringLiteral("password-change%1.png").arg(suffix));
        }
    }
    return ok ? 0 : 1;
}
