/*
 * A command-line front end that drives one DvrClient synchronously, one command per run. run()
 * checks the arguments, connectAndLogin() gets the password, resolves the host, connects and waits
 * for the login outcome, and then one of runInfo(), runList(), runGet() or runLog() does the work
 * before the connection is dropped and the output flushed. Waiting is done by waitEvent(), a
 * nested event loop that returns the first wanted event, any connection-ending event, or nothing
 * at the deadline. Results go to m_io.out and diagnostics to m_io.err through fail(), whose return
 * value is the process exit code.
 */
#include "dvr/DvrTool.h"

#include "core/VisibleText.h"
#include "dvr/AddressResolver.h"
#include "dvr/LogEntryText.h"
#include "lang/StringTable.h"

#include <QCommandLineParser>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cstdio>

namespace kestrel::dvr {

using namespace protocol;

namespace {

constexpr std::uint16_t DefaultPort = 2710;
constexpr std::uint32_t DefaultBlock = 61440;

// Appends the 1-based numbers of the set bits, lowest first and comma-separated. For example, mask
// 0x0005 gives "1,3". Mask 0 appends nothing, so the JSON holds an empty array.
void appendCameras(QByteArray &out, std::uint16_t mask)
{
    bool first = true;
    for (int i = 0; i < 16; ++i) {
        if (mask & (1u << i)) {
            if (!first)
                out += ',';
            out += QByteArray::number(i + 1);
            first = false;
        }
    }
}

/// `text` as a JSON string: quotes, backslashes, controls and every character that could steer a
/// terminal (core::isHiddenCharacter) escaped, everything else as UTF-8.
void appendJsonString(QByteArray &out, QStringView text)
{
    out += '"';
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'"' || c == u'\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (core::isHiddenCharacter(c)) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // A high surrogate with a unit after it is converted together with that unit, so the
            // pair becomes one UTF-8 sequence. The loop then skips the second unit. A high
            // surrogate in the last position is converted alone.
            const qsizetype n = QChar::isHighSurrogate(c) && i + 1 < text.size() ? 2 : 1;
            out += text.sliced(i, n).toUtf8();
            i += n - 1;
        }
    }
    out += '"';
}

/// Date and times of a record as text, straight from its fields (no time-zone rules, no
/// temporaries): "yyyy-MM-dd", "HH:mm:ss" of the first and of the last frame; empty when nonsense.
struct RecordTimes
{
    char date[16] = {};
    char begin[16] = {};
    char end[16] = {};

    // The year is stored as an offset from 1900 and the month from zero. For example, yearByte 100
    // and monthByte 11 give year 2000 and month 12. The buffers start zeroed, so an empty string
    // marks an invalid field. An invalid date returns early and leaves both times empty as well.
    // Both times use the single hour field of the record.
    explicit RecordTimes(const DvrFileRecord &r)
    {
        const int year = 1900 + r.yearByte;
        const int month = r.monthByte + 1;
        if (!QDate::isValid(year, month, r.day))
            return;
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", year, month, r.day);
        if (QTime::isValid(r.hour, r.beginMinute, r.beginSecond))
            std::snprintf(begin, sizeof begin, "%02d:%02d:%02d", r.hour, r.beginMinute, r.beginSecond);
        if (QTime::isValid(r.hour, r.endMinute, r.endSecond))
            std::snprintf(end, sizeof end, "%02d:%02d:%02d", r.hour, r.endMinute, r.endSecond);
    }
    // Requires the date as well as the time. Callers may therefore treat true as "date and time
    // both printable".
    bool hasBegin() const { return date[0] && begin[0]; }
    bool hasEnd() const { return date[0] && end[0]; }
};

/// JSON of one file of the list, on one line, written field by field: the list is written file by
/// file, since a document of a million objects would cost far more than the list itself.
void appendFileJson(QByteArray &out, const DvrFileRecord &r)
{
    // Keys are written in alphabetical order, one object per line. An unusable time becomes an
    // empty string, not a missing key. The end time is written only when the begin time is also
    // valid.
    const RecordTimes t(r);
    out += "{\"begin\":\"";
    if (t.hasBegin())
        out.append(t.date).append('T').append(t.begin);
    out += "\",\"cameras\":[";
    appendCameras(out, r.cameraMask());
    out += "],\"end\":\"";
    if (t.hasBegin() && t.hasEnd())
        out.append(t.date).append('T').append(t.end);
    out += "\",\"eventCameras\":[";
    appendCameras(out, r.eventCameraMask());
    out += "],\"kind\":";
    out += QByteArray::number(r.kind);
    out += ",\"name\":";
    appendJsonString(out, core::decodeDeviceText(r.name.text()));
    out += ",\"recording\":";
    out += r.isRecording() ? "true" : "false";
    out += ",\"size\":";
    out += QByteArray::number(r.size);
    out += '}';
}

/// One line of the plain list after the name: begin, end time, size, kind, event cameras.
void appendFileLine(QByteArray &out, const DvrFileRecord &r)
{
    // Builds fixed-width columns so lines from many files align. The date-and-begin column is 22
    // characters either way. The valid form is " yyyy-MM-dd HH:mm:ss  ", and the placeholder is
    // padded to the same width.
    const RecordTimes t(r);
    char text[64];
    if (t.hasBegin())
        std::snprintf(text, sizeof text, " %s %s  ", t.date, t.begin);
    else
        std::snprintf(text, sizeof text, " (invalid date)       ");
    out += text;
    // "--:--:--" has the width of HH:mm:ss. The size is right-aligned in 12 columns, so sizes up
    // to the full 32-bit range line up.
    std::snprintf(text, sizeof text, "%s%12u  ", t.hasEnd() ? t.end : "--:--:--", r.size);
    out += text;
    if (r.isRecording()) {
        out += "recording";
    } else {
        std::snprintf(text, sizeof text, "kind %u", r.kind);
        out += text;
    }
    out += "  events:";
    if (r.eventCameraMask())
        appendCameras(out, r.eventCameraMask());
    else
        out += '-';
    out += '\n';
}

} // namespace

// The tool owns exactly one client, so control id 0 needs no distinguishing. The client gets the
// same intervals the tool uses for its own waits.
DvrTool::DvrTool(Io io, const core::Settings &settings, const core::EngineIntervals &intervals, QObject *parent)
    : QObject(parent)
    , m_io(std::move(io))
    , m_settings(settings)
    , m_intervals(intervals)
    , m_client(0, intervals)
{
}

DvrTool::~DvrTool() = default;

QString DvrTool::usage()
{
    return QStringLiteral(
        "usage: kestrel-dvr --user ID COMMAND HOST[:PORT] ...\n"
        "  info HOST[:PORT] [--json]                      model, firmware, MAC, System ID, capabilities\n"
        "  list HOST[:PORT] [--json]                      recorded files\n"
        "  get  HOST[:PORT] NAME [-o FILE] [--block N]    fetch a file (resumes a partial FILE)\n"
        "  log  HOST[:PORT] system|event [--since DATE] [--csv|--json]\n"
        "The password is taken from KESTREL_DVR_PASSWORD or asked for; it is never an argument.\n"
        "Exit codes: 0 ok, 1 usage, 2 cannot connect, 3 login refused, 4 too many users,\n"
        "            5 no such file, 6 transfer stopped, 7 other failure.\n");
}

// Prefixes the message with the program name and flushes at once. It returns the code so callers
// can end with `return fail(...)`.
int DvrTool::fail(int code, const QString &message)
{
    *m_io.err << "kestrel-dvr: " << message << '\n';
    m_io.err->flush();
    return code;
}

// Checks every argument before any network activity, so a usage error never opens a connection.
int DvrTool::run(const QStringList &arguments)
{
    QCommandLineParser parser;
    // Lets options follow the positional arguments, as in "list HOST --json".
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption user(QStringLiteral("user"), QString(), QStringLiteral("ID"));
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption csv(QStringLiteral("csv"));
    const QCommandLineOption output(
        QStringList { QStringLiteral("o"), QStringLiteral("output") }, QString(), QStringLiteral("FILE"));
    const QCommandLineOption block(QStringLiteral("block"), QString(), QStringLiteral("BYTES"));
    const QCommandLineOption since(QStringLiteral("since"), QString(), QStringLiteral("DATE"));
    const QCommandLineOption help(QStringList { QStringLiteral("h"), QStringLiteral("help") });
    parser.addOptions({ user, json, csv, output, block, since, help });
    // QCommandLineParser expects the program name as the first element, so one is prepended to the
    // real arguments.
    if (!parser.parse(QStringList { QStringLiteral("kestrel-dvr") } + arguments))
        return fail(Usage, parser.errorText() + QLatin1Char('\n') + usage());
    if (parser.isSet(help)) {
        *m_io.out << usage();
        return Ok;
    }
    const QStringList pos = parser.positionalArguments();
    if (pos.size() < 2)
        return fail(Usage, usage());
    const QString command = pos[0];
    // "get" needs a file name and "log" needs a log kind, so both take three positional arguments.
    // "info" and "list" take two.
    const int wanted = command == QLatin1String("get") || command == QLatin1String("log") ? 3 : 2;
    if ((command != QLatin1String("info") && command != QLatin1String("list") && command != QLatin1String("get")
            && command != QLatin1String("log"))
        || pos.size() != wanted)
        return fail(Usage, usage());
    if (parser.isSet(json) && command == QLatin1String("get"))
        return fail(Usage, QStringLiteral("--json is for info, list and log"));
    if (parser.isSet(csv) && command != QLatin1String("log"))
        return fail(Usage, QStringLiteral("--csv is for log"));
    if ((parser.isSet(output) || parser.isSet(block)) && command != QLatin1String("get"))
        return fail(Usage, QStringLiteral("-o and --block are for get"));
    if (parser.isSet(since) && command != QLatin1String("log"))
        return fail(Usage, QStringLiteral("--since is for log"));

    Target target;
    QString hostText = pos[1];
    // Splits at the last colon. For example, "dvr1:8000" gives host "dvr1" and port 8000. Without
    // a colon the default port is used.
    const auto colon = hostText.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        bool ok = false;
        const uint port = hostText.mid(colon + 1).toUInt(&ok);
        // toUInt() fails on empty or non-numeric text. Port 0 and values above 65535 are rejected
        // here rather than narrowed silently.
        if (!ok || port == 0 || port > 65535)
            return fail(Usage, QStringLiteral("bad port in \"%1\"").arg(hostText));
        target.port = static_cast<std::uint16_t>(port);
        hostText.truncate(colon);
    } else {
        target.port = DefaultPort;
    }
    target.host = hostText;
    // This "host:port" text labels every later message about the target.
    m_targetText = QStringLiteral("%1:%2").arg(target.host).arg(target.port);

    std::uint32_t blockSize = DefaultBlock;
    if (parser.isSet(block)) {
        bool ok = false;
        // Parsed as a 64-bit value, so an oversized --block is rejected instead of wrapping into a
        // small 32-bit size.
        const auto value = parser.value(block).toULongLong(&ok);
        if (!ok || value == 0 || value > sizes::MaxReadBlock)
            return fail(Usage, QStringLiteral("--block must be 1 to %1 bytes").arg(sizes::MaxReadBlock));
        blockSize = static_cast<std::uint32_t>(value);
    }
    LogKind kind = LogKind::System;
    if (command == QLatin1String("log")) {
        if (pos[2] == QLatin1String("event"))
            kind = LogKind::Event;
        else if (pos[2] != QLatin1String("system"))
            return fail(Usage, QStringLiteral("log takes \"system\" or \"event\""));
        if (parser.isSet(json) && parser.isSet(csv))
            return fail(Usage, QStringLiteral("choose one of --csv and --json"));
        // --since is validated now, so a malformed date fails before connecting. runLog() parses
        // it again with the same function.
        if (parser.isSet(since) && !LogEntryText::parseSince(parser.value(since)).isValid())
            return fail(Usage, QStringLiteral("--since takes YYYY-MM-DD or \"YYYY-MM-DD HH:MM[:SS]\""));
    }

    const QByteArray userId = parser.value(user).toLatin1();
    if (userId.isEmpty())
        return fail(Usage, QStringLiteral("--user ID is required"));
    // The same limit as DvrClient::connectTo(). Checking here gives a specific message instead of
    // a generic failure later.
    if (userId.size() > 8)
        return fail(Usage, QStringLiteral("a login ID has at most 8 characters"));

    int rc = connectAndLogin(target, userId);
    if (rc != Ok)
        return rc;
    if (command == QLatin1String("info"))
        rc = runInfo(parser.isSet(json));
    else if (command == QLatin1String("list"))
        rc = runList(parser.isSet(json));
    else if (command == QLatin1String("get"))
        rc = runGet(pos[2], parser.value(output), blockSize);
    else
        rc = runLog(kind, parser.value(since), parser.isSet(json), parser.isSet(csv));
    // Runs after every command, whatever it returned, so the DVR is told the session ends.
    m_client.disconnectFromDvr();
    m_io.out->flush();
    return rc;
}

int DvrTool::connectAndLogin(const Target &target, const QByteArray &user)
{
    // The password comes only from the environment or the prompt. A missing prompt function, or
    // one that returns nothing, is a usage error.
    QByteArray password;
    if (m_io.hasPasswordInEnvironment) {
        password = m_io.passwordFromEnvironment;
    } else {
        const auto typed = m_io.promptPassword ? m_io.promptPassword() : std::nullopt;
        if (!typed)
            return fail(Usage, QStringLiteral("no password: set KESTREL_DVR_PASSWORD or run on a terminal"));
        password = *typed;
    }
    // Checked before resolving, so that connectTo() can only refuse for a reason already ruled
    // out.
    if (password.size() > 8)
        return fail(Usage, QStringLiteral("a password has at most 8 characters"));

    // The command has nothing else to do while it resolves, so blocking here is fine.
    const AddressResolver resolver(m_settings, AddressResolver::Timing::from(m_intervals));
    const std::uint32_t address = resolver.resolve(target.host);
    // Both sentinel results of the resolver mean no usable address.
    if (address == AddressResolver::Invalid || address == AddressResolver::QueryFailed)
        return fail(CannotConnect, QStringLiteral("cannot resolve \"%1\"").arg(target.host));

    if (!m_client.connectTo(address, target.port, user, password))
        return fail(Usage, QStringLiteral("login ID or password too long"));
    // The local copy of the password is overwritten once connectTo() has returned.
    password.fill('\0');
    // The wait runs one second beyond connectTimeout. Any Connection-class event ends it, and so
    // does a loss event.
    const auto e = waitEvent([](const DvrEvent &ev) { return ev.eventClass == EventClass::Connection; },
        m_intervals.connectTimeout + std::chrono::seconds(1));
    const lang::StringTable texts;
    // No event at all is treated the same as a refused TCP connection: exit code CannotConnect.
    if (!e || e->isFailure(EventClass::Connection, detail::ConnectFailed))
        return fail(CannotConnect, QStringLiteral("cannot connect to %1: %2").arg(m_targetText, texts.text(20005)));
    if (e->is(EventClass::Connection, code::LoggedIn, detail::LoginOk))
        return Ok;
    if (e->isFailure(EventClass::Connection, detail::WrongPassword))
        return fail(LoginRefused, QStringLiteral("login refused: %1").arg(texts.text(20004)));
    if (e->isFailure(EventClass::Connection, detail::NotAuthorized))
        return fail(LoginRefused, QStringLiteral("login refused: %1").arg(texts.text(20003)));
    if (e->isFailure(EventClass::Connection, detail::TooManyUsers))
        return fail(TooManyUsers, texts.text(20006).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    // Any other outcome, such as a session loss during login, ends as a general failure.
    return fail(Failed, QStringLiteral("%1: %2").arg(m_targetText, texts.text(20002)));
}

// These events end the connection. waitEvent() accepts them whatever its filter says, so no wait
// runs on after the DVR is gone. TooManyUsers counts here because it ends the login.
bool DvrTool::isLoss(const DvrEvent &e)
{
    return e.isFailure(EventClass::Connection, detail::Disconnected)
        || e.isFailure(EventClass::Session, detail::Disconnected)
        || e.isFailure(EventClass::Connection, detail::ConnectFailed)
        || e.isFailure(EventClass::Connection, detail::TooManyUsers);
}

// Blocks in a nested event loop until `accept` or isLoss() matches an event, or until `timeout`
// runs out, in which case it returns none.
std::optional<DvrEvent> DvrTool::waitEvent(
    const std::function<bool(const DvrEvent &)> &accept, std::chrono::milliseconds timeout)
{
    std::optional<DvrEvent> got;
    QEventLoop loop;
    const auto c = connect(&m_client, &DvrClient::dvrEvent, &loop, [&](const DvrEvent &e) {
        // quit() takes effect only when control returns to the loop. Further events raised in the
        // same pass are ignored, so the first match wins.
        if (got || !(accept(e) || isLoss(e)))
            return;
        got = e;
        loop.quit();
    });
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeout);
    loop.exec();
    // Disconnected before the locals captured by the lambda go out of scope. A later event can
    // then never reach them.
    disconnect(c);
    return got;
}

int DvrTool::runInfo(bool json)
{
    // Everything printed comes from the login information stored at login, so no request is sent.
    const DvrLoginInfo *info = m_client.loginInfo();
    if (!info)
        return fail(Failed, QStringLiteral("%1: not logged in").arg(m_targetText));
    const lang::StringTable texts;
    const QString model = texts.text(lang::modelNameId(info->modelIndex(), info->modelVariant()));
    const QString firmware
        = QStringLiteral("%1.%2.%3").arg(info->firmwareMajor()).arg(info->firmwareMinor()).arg(info->patch);
    QStringList caps;
    if (info->hasCapability(DvrLoginInfo::CapabilityLogs))
        caps << QStringLiteral("log download");
    if (info->hasCapability(DvrLoginInfo::CapabilityLiveness))
        caps << QStringLiteral("information and status");
    // The byte order of the login information selects the generation text, including its year
    // base.
    const bool little = info->byteOrder() == ByteOrder::Little;
    const QString generation
        = little ? QStringLiteral("little-endian (years from 1900)") : QStringLiteral("big-endian (years from 1970)");
    if (json) {
        QJsonObject o;
        o[QStringLiteral("model")] = model;
        o[QStringLiteral("modelCode")] = info->modelCode;
        o[QStringLiteral("firmware")] = firmware;
        o[QStringLiteral("mac")] = info->macText();
        o[QStringLiteral("mac6")] = info->mac6();
        o[QStringLiteral("systemId")] = info->systemId;
        o[QStringLiteral("title")] = info->titleText();
        o[QStringLiteral("videoStandard")] = info->videoStandard ? QStringLiteral("NTSC") : QStringLiteral("PAL");
        o[QStringLiteral("capabilities")] = info->capabilities;
        o[QStringLiteral("capabilityNames")] = QJsonArray::fromStringList(caps);
        o[QStringLiteral("generation")] = little ? QStringLiteral("little-endian") : QStringLiteral("big-endian");
        *m_io.out << core::visibleJson(QJsonDocument(o).toJson(QJsonDocument::Indented));
        return Ok;
    }
    QTextStream &out = *m_io.out;
    out << "Model:         " << model << "  " << firmware << '\n';
    out << "Firmware:      " << firmware << '\n';
    out << "Title:         " << core::visibleText(info->titleText()) << '\n';
    out << "MAC:           " << info->macText() << '\n';
    out << "System ID : " << static_cast<int>(info->systemId) << '\n';
    out << "Video:         " << (info->videoStandard ? "NTSC" : "PAL") << '\n';
    // Capabilities are shown as four hex digits, followed by the names of the recognised bits when
    // there are any.
    out << "Capabilities:  " << QStringLiteral("0x%1").arg(info->capabilities, 4, 16, QLatin1Char('0'))
        << (caps.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(caps.join(QStringLiteral(", ")))) << '\n';
    out << "Generation:    " << generation << '\n';
    return Ok;
}

const QList<DvrFileRecord> *DvrTool::fetchList(int *exitCode)
{
    // On failure only *exitCode is set and nullptr is returned. On success *exitCode is left
    // untouched.
    if (!m_client.requestFileList()) {
        *exitCode = fail(Failed, QStringLiteral("%1: not logged in").arg(m_targetText));
        return nullptr;
    }
    // Every page request has the client's reply deadline, so the list ends (complete, cut or lost)
    // in at most one deadline per page; no shorter bound for the whole list is needed.
    const auto e = waitEvent([](const DvrEvent &ev) { return ev.eventClass == EventClass::FileList; },
        m_intervals.replyTimeout * (FileListFetch::MaxFiles / sizes::FilePageRecords + 2));
    const lang::StringTable texts;
    // "No files" is success with zero records. The static empty list gives callers a valid pointer
    // either way.
    static const QList<DvrFileRecord> empty;
    if (e && e->is(EventClass::FileList, code::ListComplete, 0)) {
        if (m_client.fileListExceededLimit()) {
            *m_io.err << "kestrel-dvr: " << m_targetText << " announced " << m_client.fileListAnnounced()
                      << " files; only the first " << FileListFetch::MaxFiles << " are read\n";
            m_io.err->flush();
        }
        // Points into the client. It stays valid until the next requestFileList() or
        // disconnection, and runList() reads it before either happens.
        return m_client.fileList();
    }
    if (e && e->isFailure(EventClass::FileList, detail::NoFiles))
        return &empty;
    if (e && e->isFailure(EventClass::FileList, detail::NotAuthorized)) {
        *exitCode = fail(LoginRefused, texts.text(32005));
        return nullptr;
    }
    if (!e)
        *exitCode = fail(Failed, QStringLiteral("%1: no answer to the file list request").arg(m_targetText));
    else
        *exitCode = fail(Failed, QStringLiteral("%1: %2").arg(m_targetText, texts.text(20002)));
    return nullptr;
}

int DvrTool::runList(bool json)
{
    int rc = Failed;
    const auto *list = fetchList(&rc);
    if (!list)
        return rc;
    QTextStream &out = *m_io.out;
    QByteArray line;
    if (json) {
        out << "[";
        bool first = true;
        for (const auto &r : *list) {
            // Each object goes on its own line, indented by four spaces, with the comma before
            // every object but the first.
            line = first ? QByteArray("\n    ") : QByteArray(",\n    ");
            appendFileJson(line, r);
            out << QString::fromUtf8(line);
            first = false;
        }
        // An empty list prints "[]" on one line.
        out << (first ? "]\n" : "\n]\n");
        return Ok;
    }
    for (const auto &r : *list) {
        line.clear();
        appendFileLine(line, r);
        // The name is padded to 15 columns but not cut, so a longer name shifts only its own line.
        out << core::visibleDeviceText(r.name.text()).leftJustified(15) << QLatin1StringView(line);
    }
    // An empty list is reported on the error stream but is not a failure.
    if (list->isEmpty())
        *m_io.err << "kestrel-dvr: " << m_targetText << " has no recorded files\n";
    return Ok;
}

int DvrTool::runLog(LogKind kind, const QString &sinceText, bool json, bool csv)
{
    // An invalid QDateTime means no lower bound, so every written entry is kept.
    const QDateTime since = sinceText.isEmpty() ? QDateTime() : LogEntryText::parseSince(sinceText);
    auto request = [&](int mode) {
        return kind == LogKind::System ? m_client.requestSystemLog(mode) : m_client.requestEventLog(mode);
    };
    // The first request asks for the newest page in Total mode. Each later page is asked for with
    // Previous.
    if (!request(static_cast<int>(LogMode::Total)))
        return fail(Failed, QStringLiteral("%1 does not offer log download").arg(m_targetText));

    QList<QList<DvrLogEntry>> pages; // newest page first
    int fetched = 0;
    for (;;) {
        const auto e = waitEvent(
            [](const DvrEvent &ev) {
                // Only a log page or a log refusal ends the wait, apart from loss events. Each
                // page gets its own copyNoData deadline.
                return ev.is(EventClass::Data, code::LogPage, 0) || ev.isFailure(EventClass::Data, detail::LogRefused);
            },
            m_intervals.copyNoData);
        if (!e)
            return fail(Failed, QStringLiteral("%1: no answer to the log request").arg(m_targetText));
        if (isLoss(*e))
            return fail(Failed, QStringLiteral("%1: connection lost while reading the log").arg(m_targetText));
        if (e->isFailure(EventClass::Data, detail::LogRefused))
            return fail(Failed, QStringLiteral("%1 refused the log request").arg(m_targetText));
        ++fetched;
        bool older = false;
        QList<DvrLogEntry> page;
        for (const auto &entry : e->logEntries) {
            // Entries with code 0 are skipped.
            if (entry.code == 0)
                continue; // a slot never written
            // An entry older than --since is dropped, and its page is marked so that no earlier
            // page is fetched.
            if (since.isValid() && LogEntryText::time(entry) < since) {
                older = true;
                continue;
            }
            page.append(entry);
        }
        pages.append(page);
        const auto &st = e->logState;
        // At most one ring's worth of pages, whatever the DVR reports.
        if (older || st.pageNumber <= 1 || fetched >= st.pageCount || e->logEntries.isEmpty()
            || fetched >= static_cast<int>(LogPaging(kind).ringPages()))
            break;
        if (!request(static_cast<int>(LogMode::Previous)))
            return fail(Failed, QStringLiteral("%1: not logged in").arg(m_targetText));
    }

    const lang::StringTable texts;
    const LogEntryText format(texts, kind);
    QJsonArray array;
    QTextStream &out = *m_io.out;
    if (csv)
        out << LogEntryText::csvHeader() << '\n';
    // Pages were gathered newest first, so they are walked backwards to print the oldest first.
    // Within a page, entries already run newest last.
    for (auto p = pages.crbegin(); p != pages.crend(); ++p) {
        for (const auto &entry : *p) {
            if (json)
                array.append(format.json(entry));
            else
                out << (csv ? format.csvLine(entry) : format.line(entry)) << '\n';
        }
    }
    // JSON is built in full and written once at the end, passed through visibleJson. The CSV
    // header is printed even when no entries remain.
    if (json)
        out << core::visibleJson(QJsonDocument(array).toJson(QJsonDocument::Indented));
    return Ok;
}

} // namespace kestrel::dvr
