/*
 * Helpers for the administration commands: word parsing, one configuration run on the working copy
 * of the DVR directory, and message text for terminal output.
 */
#include "directory/admin/CommandSupport.h"

#include "core/Settings.h"
#include "directory/admin/DvrAddressCheck.h"
#include "lang/StringTable.h"
#include "store/DatabaseFiles.h"

namespace kestrel::directory::admin {

ParsedArgs parseArgs(const QStringList &args, const QStringList &valueOptions, const QStringList &flags)
{
    ParsedArgs p;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        // A lone "--" stays positional. The first unknown option, or an option missing its value,
        // ends parsing with an error. A repeated option keeps its last value, and a repeated flag
        // is listed each time.
        if (a.startsWith(QLatin1String("--")) && a.size() > 2) {
            const QString name = a.mid(2);
            if (flags.contains(name)) {
                p.flagsSeen << name;
            } else if (valueOptions.contains(name)) {
                if (i + 1 >= args.size()) {
                    p.error = QStringLiteral("option --%1 needs a value").arg(name);
                    return p;
                }
                p.options.insert(name, args[++i]);
            } else {
                p.error = QStringLiteral("unknown option %1").arg(a);
                return p;
            }
        } else {
            p.positional << a;
        }
    }
    return p;
}

// m_pending is declared before m_directory, so it exists when the directory is given a pointer to
// it; the context's own address check takes precedence over one built from the site settings.
Configuration::Configuration(Context &ctx)
    : m_ctx(ctx)
    , m_pending(ctx.clock)
    , m_directory(ctx.files, DvrDirectory::Target::WorkingCopy, ctx.texts, &m_pending,
          ctx.addressCheck ? DvrDirectory::AddressCheck(ctx.addressCheck)
                           : resolvingAddressCheck(core::Settings::load(ctx.files.directory())))
{
    const store::Status begun = ctx.files.beginConfiguration(&m_stamp);
    m_ready = begun.ok();
    m_failure = begun.message();
}

bool Configuration::commit()
{
    if (!m_ready)
        return false;
    // Change entries reach the program log only after the working copy is committed, so a refused
    // commit logs nothing.
    if (const store::Status s = m_ctx.files.commitConfiguration(&m_stamp); !s) {
        m_failure = s.message();
        return false;
    }
    m_pending.commit(m_ctx.log);
    return true;
}

QString terminalText(const QString &message)
{
    // The message's own line breaks stay; anything else that could steer the terminal (a typed or
    // imported name) is shown as an escape.
    QStringList lines = message.split(QStringLiteral("\r\n"));
    for (QString &line : lines)
        line = core::visibleText(line);
    return lines.join(QLatin1Char('\n'));
}

} // namespace kestrel::directory::admin
