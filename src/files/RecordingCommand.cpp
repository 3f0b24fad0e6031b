// "kestrelpro2 recording ...": file information and conversion from the command line, through the
// same reader, texts and converter as the file list.
#include "files/RecordingCommand.h"

#include "core/SizeText.h"
#include "files/FileInformationTexts.h"
#include "files/PlayerImageProvider.h"
#include "files/RecordingConverter.h"
#include "files/RecordingReader.h"
#include "lang/StringTable.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace kestrel::files {

namespace {

// String-table key of the heading that info prints above the reason when the reader refuses a
// file's index.
constexpr int FailureFileIndex = 32003;

const char *const Usage = "usage: recording info FILE [--json] [--long]\n"
                          "       recording convert FILE [-o TARGET] [--player IMAGE]\n";

// Prints the optional reason and then the usage text to err, and returns 2, the exit code for
// wrong usage.
int usage(QTextStream &err, const QString &why = {})
{
    if (!why.isEmpty())
        err << why << '\n';
    err << Usage;
    err.flush();
    return 2;
}

// leftJustified pads with spaces but never truncates, so a cell longer than its width pushes the
// following columns to the right.
QString pad(const QString &text, int width)
{
    return text.leftJustified(width);
}

QString twoDigits(int v)
{
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

// Writes the header block, then a title row and one row per channel; the ninth column, the record
// status, comes last and is not padded.
void printText(const FileInformation &info, const FileInformationTexts &t, bool longForm, QTextStream &out)
{
    out << "System Version : " << t.systemVersion(info) << '\n';
    out << "System Language : " << t.language(info.languageCode) << '\n';
    out << "System Name : " << info.systemName << '\n';
    out << "MAC Address : " << t.macAddress(info) << '\n';
    out << "VGA Mode : " << t.videoMode(info) << '\n';
    out << "Record Time : " << t.recordTime(info) << '\n';
    out << '\n';
    // Column titles and widths follow the dialog's two states (short by default, long on a click).
    const QStringList titles = longForm
        ? QStringList { QStringLiteral("Channel"), QStringLiteral("Event"), QStringLiteral("Resolution"),
              QStringLiteral("Compression"), QStringLiteral("Frame / Sec"), QStringLiteral("Audio"),
              QStringLiteral("Pre_Record"), QStringLiteral("Camera Label"), QStringLiteral("Record Status") }
        : QStringList { QStringLiteral("CH"), QStringLiteral("Event"), QStringLiteral("Res."), QStringLiteral("Comp."),
              QStringLiteral("FPS"), QStringLiteral("Audio"), QStringLiteral("Pre."), QStringLiteral("Label"),
              QStringLiteral("Status") };
    // Only eight widths are needed, because the status column ends the line and takes no padding.
    const std::array<int, 8> widths = longForm ? std::array<int, 8> { 8, 8, 11, 17, 12, 6, 11, 17 }
                                               : std::array<int, 8> { 3, 6, 5, 6, 4, 6, 5, 17 };
    for (int i = 0; i < 8; ++i)
        out << pad(titles[i], widths[std::size_t(i)]) << ' ';
    out << titles[8] << '\n';
    for (int c = 0; c < info.channelCount; ++c) {
        const ChannelSettings &s = info.channel[std::size_t(c)];
        const QString cells[]
            = { QString::number(c + 1), t.event(s.event, longForm), t.resolution(s.resolution, c, longForm),
                  t.compression(s.compression, longForm), t.frameRate(s.frameRate, longForm),
                  t.audio(s.audioInput, longForm), t.preRecord(s.preRecord, longForm), s.label };
        for (int i = 0; i < 8; ++i)
            out << pad(cells[i], widths[std::size_t(i)]) << ' ';
        // The status bar appears only for channels whose bit is set in videoChannelMask; e.g. mask
        // 0b101 shows it for channels 1 and 3, and the other rows end after the label.
        if (info.videoChannelMask >> c & 1)
            out << '[' << FileInformationTexts::statusBar(info, c) << ']';
        out << '\n';
    }
}

// One setting as JSON: the raw code beside its long and its short text, so a reader gets both the
// number and the wording.
QJsonObject setting(int code, const QString &longText, const QString &shortText)
{
    return QJsonObject { { QStringLiteral("code"), code }, { QStringLiteral("text"), longText },
        { QStringLiteral("short"), shortText } };
}

// Formats seconds as mm:ss; e.g. 754 gives 12:34. Minutes are not wrapped at 60, so 3600 gives
// 60:00.
QString timeText(int seconds)
{
    return twoDigits(seconds / 60) + QLatin1Char(':') + twoDigits(seconds % 60);
}

// Writes everything as one indented JSON object, with each channel setting in both text forms;
// frame counts are widened to qint64 because QJsonValue has no unsigned 64-bit type.
void printJson(const FileInformation &info, const FileInformationTexts &t, QTextStream &out)
{
    QJsonArray channels;
    for (int c = 0; c < info.channelCount; ++c) {
        const auto i = std::size_t(c);
        const ChannelSettings &s = info.channel[i];
        channels.append(QJsonObject {
            { QStringLiteral("channel"), c + 1 },
            { QStringLiteral("event"), setting(s.event, t.event(s.event, true), t.event(s.event, false)) },
            { QStringLiteral("resolution"),
                setting(s.resolution, t.resolution(s.resolution, c, true), t.resolution(s.resolution, c, false)) },
            { QStringLiteral("compression"),
                setting(s.compression, t.compression(s.compression, true), t.compression(s.compression, false)) },
            { QStringLiteral("frameRate"),
                setting(s.frameRate, t.frameRate(s.frameRate, true), t.frameRate(s.frameRate, false)) },
            { QStringLiteral("audio"),
                setting(s.audioInput, t.audio(s.audioInput, true), t.audio(s.audioInput, false)) },
            { QStringLiteral("preRecord"),
                setting(s.preRecord, t.preRecord(s.preRecord, true), t.preRecord(s.preRecord, false)) },
            { QStringLiteral("label"), s.label },
            { QStringLiteral("hasVideo"), bool(info.videoChannelMask >> c & 1) },
            { QStringLiteral("videoFrames"), qint64(info.videoFrames[i]) },
            { QStringLiteral("auxiliaryFrames"), qint64(info.auxiliaryFrames[i]) },
            { QStringLiteral("recordStatus"), FileInformationTexts::statusBar(info, c) },
        });
    }
    QJsonArray audioFrames;
    for (std::uint64_t n : info.audioFrames)
        audioFrames.append(qint64(n));
    const QJsonObject root {
        { QStringLiteral("systemVersion"), t.systemVersion(info) },
        { QStringLiteral("systemId"), info.systemId },
        { QStringLiteral("modelName"), t.modelName(info) },
        { QStringLiteral("firmware"),
            QStringLiteral("%1.%2.%3").arg(info.version[0]).arg(info.version[1]).arg(info.version[2]) },
        { QStringLiteral("systemLanguage"), t.language(info.languageCode) },
        { QStringLiteral("languageCode"), info.languageCode },
        { QStringLiteral("systemName"), info.systemName },
        { QStringLiteral("macAddress"), t.macAddress(info) },
        { QStringLiteral("vgaMode"), t.videoMode(info) },
        { QStringLiteral("recordTime"), t.recordTime(info) },
        { QStringLiteral("date"),
            QStringLiteral("%1-%2-%3")
                .arg(info.year, 4, 10, QLatin1Char('0'))
                .arg(twoDigits(info.month), twoDigits(info.day)) },
        { QStringLiteral("hour"), info.hour },
        { QStringLiteral("firstFrameTime"), timeText(info.firstTime) },
        { QStringLiteral("firstFrameSecond"), info.firstTime },
        { QStringLiteral("lastFrameTime"), timeText(info.lastTime) },
        { QStringLiteral("lastFrameSecond"), info.lastTime },
        { QStringLiteral("channelCount"), info.channelCount },
        { QStringLiteral("videoChannelMask"), info.videoChannelMask },
        { QStringLiteral("audioMask"), info.audioMask },
        { QStringLiteral("audioFrames"), audioFrames },
        { QStringLiteral("dataFrames"), qint64(info.dataFrames) },
        { QStringLiteral("indexBlocks"), qint64(info.indexBlocks) },
        { QStringLiteral("byteOrder"), info.littleEndian ? QStringLiteral("little") : QStringLiteral("big") },
        { QStringLiteral("recordingOffset"), qint64(info.recordingOffset) },
        { QStringLiteral("extraDataSize"), qint64(info.extraDataSize) },
        { QStringLiteral("channels"), channels },
    };
    out << QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Takes the two flags in any position and exactly one path; a second path or any other argument
// starting with a dash is a usage error with exit code 2.
int info(const QStringList &args, const lang::StringTable &strings, QTextStream &out, QTextStream &err)
{
    QString path;
    bool json = false, longForm = false;
    for (const QString &a : args) {
        if (a == QLatin1String("--json"))
            json = true;
        else if (a == QLatin1String("--long"))
            longForm = true;
        else if (a.startsWith(QLatin1Char('-')) || !path.isEmpty())
            return usage(err, QStringLiteral("unexpected argument: %1").arg(a));
        else
            path = a;
    }
    if (path.isEmpty())
        return usage(err, QStringLiteral("no file given"));
    RecordingReader reader;
    QString reason;
    // Each open result gets its own output; an index failure adds the localized heading before the
    // reason, and both failures exit with 1.
    switch (reader.open(path, &reason)) {
    case RecordingReader::OpenResult::CannotOpen:
        err << path << ": " << reason << '\n';
        return 1;
    case RecordingReader::OpenResult::IndexFailure:
        err << strings.text(FailureFileIndex) << '\n' << path << ": " << reason << '\n';
        return 1;
    case RecordingReader::OpenResult::Opened:
        break;
    }
    const FileInformationTexts texts(strings);
    if (json)
        printJson(reader.information(), texts, out);
    else
        printText(reader.information(), texts, longForm, out);
    // Only a warning on err: the information has already been printed and the exit code stays 0.
    if (reader.information().videoChannelMask == 0)
        err << path << ": the recording holds no video frame\n";
    return 0;
}

int convert(const QStringList &args, QTextStream &out, QTextStream &err, const PlayerImageProvider &defaultPlayer)
{
    QString source, target, playerPath;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        // An option takes the next argument as its value; -o or --player given last has no value,
        // so it falls through to the usage error branch below.
        if ((a == QLatin1String("-o") || a == QLatin1String("--player")) && i + 1 < args.size())
            (a == QLatin1String("-o") ? target : playerPath) = args[++i];
        else if (a.startsWith(QLatin1Char('-')) || !source.isEmpty())
            return usage(err, QStringLiteral("unexpected argument: %1").arg(a));
        else
            source = a;
    }
    if (source.isEmpty())
        return usage(err, QStringLiteral("no file given"));
    // Without -o the target comes from the source suffix, e.g. clip.lk3 becomes clip.exe.
    if (target.isEmpty())
        target = RecordingConversion::defaultTarget(source);
    // Built every time but used only when --player names a file; otherwise the provider passed by
    // the caller applies.
    const FilePlayerImageProvider filePlayer(playerPath);
    const PlayerImageProvider &player = playerPath.isEmpty() ? defaultPlayer : filePlayer;

    RecordingConverter converter;
    // A local event loop lets this synchronous command wait for the converter's finished signal;
    // the lambda stores the outcome in ok and error and then quits the loop.
    QEventLoop loop;
    bool ok = false;
    QString error;
    QObject::connect(&converter, &RecordingConverter::finished, &loop, [&](bool success, quint64, const QString &why) {
        ok = success;
        error = why;
        loop.quit();
    });
    // If start fails no conversion is running, so the function returns before ever entering the
    // loop.
    if (!converter.start(source, target, player, &error)) {
        err << "Conversion failed: " << error << '\n';
        return 1;
    }
    out << "Source File : " << source << '\n' << "Target File : " << target << '\n';
    const auto showProgress = [&] {
        // total is clamped to at least 1 so an empty conversion does not divide by zero; e.g. 50
        // MiB of 200 MiB prints 25%. The leading carriage return makes each update overwrite the
        // previous line.
        const std::uint64_t total = std::max<std::uint64_t>(1, converter.total());
        out << "\rConverting: " << QString::number(converter.produced() * 100 / total).rightJustified(3) << "% "
            << core::sizeText(qint64(converter.produced())) << " of " << core::sizeText(qint64(converter.total()));
        out.flush();
    };
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &loop, showProgress);
    // Refreshes the progress line every 250 ms while the loop runs; the call after the loop prints
    // the final figures, because the last tick may come before completion.
    timer.start(250);
    loop.exec();
    timer.stop();
    showProgress();
    out << '\n';
    if (!ok) {
        err << "Conversion failed: " << error << '\n';
        return 1;
    }
    out << "Converted to " << target << '\n';
    return 0;
}

} // namespace

// The default player image sits beside the running executable; applicationDirPath needs a
// QCoreApplication to exist.
QString defaultPlayerImagePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/player.exe");
}

// Wraps the provider overload with a DefaultPlayerImageProvider, which takes that file when it
// exists and the built-in image otherwise.
int runRecordingCommand(const QStringList &args, const lang::StringTable &strings, QTextStream &out, QTextStream &err)
{
    const DefaultPlayerImageProvider player(defaultPlayerImagePath());
    return runRecordingCommand(args, strings, out, err, player);
}

int runRecordingCommand(const QStringList &args, const lang::StringTable &strings, QTextStream &out, QTextStream &err,
    const PlayerImageProvider &player)
{
    // Dispatches on the first argument and passes the rest on; both streams are flushed on every
    // path, so all output is written before the caller exits.
    int code = 2;
    if (args.isEmpty())
        code = usage(err);
    else if (args.front() == QLatin1String("info"))
        code = info(args.mid(1), strings, out, err);
    else if (args.front() == QLatin1String("convert"))
        code = convert(args.mid(1), out, err, player);
    else
        code = usage(err, QStringLiteral("unknown command: %1").arg(args.front()));
    out.flush();
    err.flush();
    return code;
}

} // namespace kestrel::files
