/*
 * Turns one text command line into one answer string for the running simulator. Blank lines and
 * lines starting with '#' give an empty answer. The commands help, quit and ports take no DVR.
 * Every other command first resolves its DVR word into a list of target indices: one index, or all
 * of them for '*'. It then dispatches on the command word. Commands that accept '*' loop over the
 * targets and change each DVR's settings, logs or connections in place; the rest reject '*' and
 * act on one SimulatedDvr. The only state kept between calls is the quit flag that quitRequested()
 * reads back.
 */
#include "sim/ControlInterpreter.h"

#include "sim/ConfigKeys.h"
#include "sim/SimulatedDvr.h"
#include "sim/Simulator.h"

#include "dvr/protocol/Command.h"
#include "dvr/protocol/DvrLoginInfo.h"

#include <QRegularExpression>

namespace kestrel::sim {

namespace {
// The success answer is the bare word "ok", or "ok", a space and the extra text: ok() gives "ok"
// and ok("5") gives "ok 5".
QString ok(const QString &rest = {})
{
    return rest.isEmpty() ? QStringLiteral("ok") : QStringLiteral("ok ") + rest;
}
// The failure answer is "error " followed by the reason, so a client decides by the first word
// alone.
QString err(const QString &why)
{
    return QStringLiteral("error ") + why;
}
} // namespace

// The %1 placeholder is filled from configkeys::faultNames(), so the fault list shown always
// follows that table rather than this text.
QString ControlInterpreter::help()
{
    return QStringLiteral(
        "commands (DVR is a 0-based number, or * for every DVR where it makes sense):\n"
        "  ports                                  listening ports of all DVRs\n"
        "  fault DVR NAME VALUE                   set a fault (names: %1)\n"
        "  clear-faults DVR                       every fault off\n"
        "  set DVR KEY VALUE                      change a setting (identity keys apply to the next reply)\n"
        "  capability DVR logs|info on|off        log download / information requests\n"
        "  files DVR                              name, kind and size of every file\n"
        "  add-file DVR [recording]               a new file after the newest\n"
        "  finish DVR NAME                        a recording in progress finishes\n"
        "  log DVR system|event CODE VALUE TEXT   append an entry (CODE decimal or 0x..)\n"
        "  log-generate DVR system|event COUNT    append generated entries\n"
        "  clear-log DVR system|event             empty a log ring\n"
        "  end-session DVR [too-many-users]       the DVR ends its sessions\n"
        "  drop DVR                               close every connection at once\n"
        "  stats DVR                              connections, logged-in users, file bytes sent\n"
        "  quit")
        .arg(configkeys::faultNames().join(QLatin1String(", ")));
}

// The trimmed line is split on any run of whitespace, and only the command word is lowercased.
// "FAULT" and "fault" are the same command, but DVR numbers, keys and values keep their case.
QString ControlInterpreter::execute(const QString &line)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QString trimmed = line.trimmed();
    // Blank and comment lines answer with an empty string, and ControlServer writes nothing back
    // for that, so a script may carry comments without producing answers.
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
        return {};
    QStringList w = trimmed.split(space);
    const QString cmd = w.takeFirst().toLower();

    // The help answer puts "ok" on its own first line so a client still sees the status word
    // before the multi-line text.
    if (cmd == QLatin1String("help"))
        return QStringLiteral("ok\n") + help();
    if (cmd == QLatin1String("quit") || cmd == QLatin1String("exit")) {
        m_quit = true;
        return ok();
    }
    if (cmd == QLatin1String("ports")) {
        QStringList ports;
        for (int i = 0; i < m_sim.dvrCount(); ++i)
            ports << QString::number(m_sim.port(i));
        return ok(ports.join(QLatin1Char(' ')));
    }

    // From here on, the first remaining word must name a DVR. An unknown command given with no
    // further word gets this error rather than "unknown command".
    if (w.isEmpty())
        return err(QStringLiteral("%1 needs a DVR number").arg(cmd));
    // Commands that name a DVR (or all of them).
    std::vector<int> targets;
    // '*' expands to every index from 0 to dvrCount()-1. With no DVRs, targets stays empty, so the
    // looping commands answer ok without doing anything and the one-DVR commands reject the '*'.
    const bool everyDvr = w.front() == QLatin1String("*");
    if (everyDvr) {
        for (int i = 0; i < m_sim.dvrCount(); ++i)
            targets.push_back(i);
    } else {
        bool isNumber = false;
        // toInt must read the whole word as a number. With 4 DVRs, "3" is accepted, while "4",
        // "-1" or "x" get the error that names the count.
        const int i = w.front().toInt(&isNumber);
        if (!isNumber || i < 0 || i >= m_sim.dvrCount())
            return err(QStringLiteral("no DVR %1 (there are %2)").arg(w.front()).arg(m_sim.dvrCount()));
        targets.push_back(i);
    }
    w.removeFirst();
    // The lambda gives an error string when '*' was used and an empty string otherwise. It is
    // consulted only after every command that may take all DVRs.
    auto needSingle = [&] { return everyDvr ? err(QStringLiteral("%1 takes one DVR, not *").arg(cmd)) : QString(); };

    if (cmd == QLatin1String("fault") || cmd == QLatin1String("set")) {
        if (w.size() < 2)
            return err(QStringLiteral("usage: %1 DVR NAME VALUE").arg(cmd));
        // Every word after the name is joined again with single spaces, so a value may contain
        // spaces, but runs of whitespace collapse to one.
        const QString value = w.mid(1).join(QLatin1Char(' '));
        // Targets are changed in order, and the first refusal returns its reason at once. With
        // '*', DVRs handled before the refusing one keep the new value.
        for (int i : targets) {
            QString why;
            DvrConfig &c = m_sim.dvr(i).config();
            const bool done = cmd == QLatin1String("fault") ? configkeys::setFault(c.faults, w[0], value, &why)
                                                            : configkeys::setDvrKey(c, w[0], value, &why);
            if (!done)
                return err(why);
        }
        return ok();
    }
    if (cmd == QLatin1String("clear-faults")) {
        for (int i : targets)
            m_sim.dvr(i).faults() = Faults{};
        return ok();
    }
    if (cmd == QLatin1String("capability")) {
        if (w.size() != 2)
            return err(QStringLiteral("usage: capability DVR logs|info on|off"));
        // The word maps to a DvrLoginInfo capability bit, with 0 standing for an unknown word. An
        // unknown word or a state other than on/off gets the usage answer.
        const quint16 flag = w[0] == QLatin1String("logs")   ? dvr::protocol::DvrLoginInfo::CapabilityLogs
                             : w[0] == QLatin1String("info") ? dvr::protocol::DvrLoginInfo::CapabilityLiveness
                                                             : 0;
        if (flag == 0 || (w[1] != QLatin1String("on") && w[1] != QLatin1String("off")))
            return err(QStringLiteral("usage: capability DVR logs|info on|off"));
        for (int i : targets)
            m_sim.dvr(i).setCapability(flag, w[1] == QLatin1String("on"));
        return ok();
    }
    if (cmd == QLatin1String("end-session")) {
        // Only the exact word too-many-users selects that status; no word or any other word ends
        // the sessions with the ordinary session-ended status. Both cases send the EndSession
        // command.
        const bool tooMany = !w.isEmpty() && w[0] == QLatin1String("too-many-users");
        for (int i : targets)
            m_sim.dvr(i).endSessions(quint16(dvr::protocol::Command::EndSession),
                                     tooMany ? dvr::protocol::status::TooManyUsers : dvr::protocol::status::SessionEnded);
        return ok();
    }
    if (cmd == QLatin1String("drop")) {
        for (int i : targets)
            m_sim.dvr(i).dropConnections();
        return ok();
    }
    if (cmd == QLatin1String("stats")) {
        QStringList parts;
        for (int i : targets) {
            const SimulatedDvr &d = m_sim.dvr(i);
            // Each targeted DVR adds one key=value group, and the groups are joined by "; ", e.g.
            // "ok dvr=0 connections=1 loggedIn=1 fileBytes=0".
            parts << QStringLiteral("dvr=%1 connections=%2 loggedIn=%3 fileBytes=%4")
                         .arg(i)
                         .arg(d.connectionCount())
                         .arg(d.loggedInCount())
                         .arg(d.fileBytesSent());
        }
        return ok(parts.join(QLatin1String("; ")));
    }
    // The three log commands share the ring choice in w[0]. log needs CODE and VALUE, each in
    // 0..0xFFFF. log-generate needs exactly one COUNT of at most 100,000,000. clear-log looks at
    // no further word.
    if (cmd == QLatin1String("log-generate") || cmd == QLatin1String("clear-log") || cmd == QLatin1String("log")) {
        if (w.isEmpty() || (w[0] != QLatin1String("system") && w[0] != QLatin1String("event")))
            return err(QStringLiteral("%1 needs system or event").arg(cmd));
        const bool system = w[0] == QLatin1String("system");
        quint64 code = 0, value = 0, count = 0;
        if (cmd == QLatin1String("log") &&
            (w.size() < 3 || !configkeys::parseNumber(w[1], 0xFFFF, &code) || !configkeys::parseNumber(w[2], 0xFFFF, &value)))
            return err(QStringLiteral("usage: log DVR system|event CODE VALUE TEXT"));
        if (cmd == QLatin1String("log-generate") && (w.size() != 2 || !configkeys::parseNumber(w[1], 100000000, &count)))
            return err(QStringLiteral("usage: log-generate DVR system|event COUNT"));
        // The text is every word after CODE and VALUE, joined, converted to Latin-1 and cut to its
        // first 46 bytes. When there are no such words, the text is empty.
        const QByteArray text = w.mid(3).join(QLatin1Char(' ')).toLatin1().left(46);
        for (int i : targets) {
            // A reference to the chosen ring of each DVR, so clear, generate and append act on the
            // DVR's own log.
            LogRing &ring = system ? m_sim.dvr(i).systemLog() : m_sim.dvr(i).eventLog();
            if (cmd == QLatin1String("clear-log"))
                ring.clear();
            else if (cmd == QLatin1String("log-generate"))
                ring.appendGenerated(count);
            else
                ring.append(quint16(code), quint16(value), text);
        }
        return ok();
    }

    // One-DVR commands.
    if (const QString e = needSingle(); !e.isEmpty())
        return e;
    // '*' has been ruled out just above, so targets holds exactly the one index that was checked
    // against dvrCount().
    SimulatedDvr &d = m_sim.dvr(targets.front());
    if (cmd == QLatin1String("files")) {
        QStringList lines;
        // Each line gives the name, the numeric kind, the size in bytes and the hour in ISO
        // format. The answer starts with the line count, so a DVR without files answers "ok 0".
        for (const SimFile &f : d.files())
            lines << QStringLiteral("%1 %2 %3 %4").arg(f.name).arg(int(f.kind)).arg(f.size).arg(f.hour.toString(Qt::ISODate));
        return ok(QString::number(lines.size()) + (lines.isEmpty() ? QString() : QStringLiteral("\n") + lines.join(QLatin1Char('\n'))));
    }
    if (cmd == QLatin1String("add-file")) {
        // Only the word "recording" adds a file still being recorded; no word or any other word
        // adds a finished one. The answer gives the new file's name and size.
        const SimFile f = d.addFile(!w.isEmpty() && w[0] == QLatin1String("recording"));
        return ok(QStringLiteral("%1 %2").arg(f.name).arg(f.size));
    }
    if (cmd == QLatin1String("finish")) {
        if (w.size() != 1)
            return err(QStringLiteral("usage: finish DVR NAME"));
        // The call fails for a name that is not a recording in progress, and nothing changes then.
        if (!d.finishRecording(w[0]))
            return err(QStringLiteral("%1 is not a recording in progress").arg(w[0]));
        // The file is looked up again by name after finishing, so the size answered is the one the
        // finished recording now has.
        return ok(QString::number(d.file(w[0])->size));
    }
    // The command word matched nothing, even though a valid DVR word was given.
    return err(QStringLiteral("unknown command \"%1\" (try help)").arg(cmd));
}

} // namespace kestrel::sim
