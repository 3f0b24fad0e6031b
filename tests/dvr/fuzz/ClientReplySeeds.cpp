// Writes the client reply fuzzer's starting corpus: the replies a DVR of either generation sends
// in a session (login, the liveness chain, a file list of several pages, a transfer, both logs and
// refusals), built with the encoders the simulator answers with, whole and cut into reads.
#include "dvr/protocol/Command.h"
#include "dvr/protocol/DvrLoginInfo.h"
#include "dvr/protocol/FileMessages.h"
#include "dvr/protocol/LivenessBlocks.h"
#include "dvr/protocol/LogMessages.h"
#include "dvr/protocol/MessageHeader.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdio>

using namespace kestrel::dvr::protocol;

namespace {

// Writes the control byte ahead of the stream, which is the same layout the fuzzer reads: byte 0
// chooses the order and the read size, and the rest is DVR output.
void save(const QString &dir, const QString &name, char control, const QByteArray &stream)
{
    QFile f(dir + QLatin1Char('/') + name);
    if (f.open(QIODevice::WriteOnly))
        f.write(QByteArray(1, control) + stream);
}

// Encoding and decoding the filled-in info again makes the seed carry exactly what a login reply
// round trip yields, not fields the encoder would drop.
DvrLoginInfo loginInfo(ByteOrder order)
{
    QByteArray raw(512, '\0');
    raw[0] = 0x07;
    raw[4] = 0x0A;
    raw[5] = 0x1B;
    raw[6] = 0x2C;
    // Generation 1 marks a little-endian DVR and 0 a big-endian one.
    raw[sizes::LoginGenerationOffset] = order == ByteOrder::Little ? 1 : 0;
    DvrLoginInfo info = DvrLoginInfo::decode(raw);
    info.capabilities = 0x0044;
    // The title carries non-printable bytes, so the fuzzer's text accessors start from such input.
    info.title = "Gate \x1b[31m";
    return DvrLoginInfo::decode(info.encode());
}

// Announces `count` files but sends pages only for the first `sent`, at 1024 records per page. For
// example, 1100 and 1100 give pages starting at 0 (1024 records) and at 1024 (76 records), while
// 0xFFFFFFFF and 1024 announce far more than ever arrives.
QByteArray fileList(ByteOrder order, std::uint32_t count, std::uint32_t sent)
{
    QByteArray out = encodeMessage(Command::FileCount, FileCountReply { count }.encode(order), order);
    for (std::uint32_t first = 0; first < sent; first += 1024) {
        FilePageReply page;
        page.first = first;
        for (std::uint32_t i = first; i < std::min(sent, first + 1024); ++i) {
            DvrFileRecord r;
            // Names are "F" and the index zero-padded to 14 digits, so i = 7 gives
            // "F00000000000007", 15 bytes in all.
            r.name = QByteArray("F") + QByteArray::number(i).rightJustified(14, '0');
            r.kind = i % 3;
            r.yearByte = 126;
            r.monthByte = i % 12;
            r.day = 1 + i % 28;
            r.hour = i % 24;
            r.endMinute = 59;
            r.endSecond = 59;
            // The shift moves both set bits together. For example, i = 1 gives 0x00020002 and i =
            // 15 gives 0x80008000.
            r.masks = 0x00010001u << (i % 16);
            r.size = 100000 + i;
            page.records.append(r);
        }
        out += encodeMessage(Command::FilePage, page.encode(order), order);
    }
    return out;
}

QByteArray logPage(
    Command command, ByteOrder order, std::uint32_t firstUnit, std::uint32_t units, std::uint32_t total, bool wrapped)
{
    LogPageReply r;
    r.firstUnit = firstUnit;
    r.units = units;
    r.total = total;
    r.wrappedMark = wrapped;
    // Each unit holds 8 entries, so a page of 2 units carries 16 and a page of 32 units carries
    // 256.
    for (std::uint32_t i = 0; i < units * 8; ++i) {
        DvrLogEntry e;
        e.code = i % 2 ? 0x2113 : 0x1105;
        e.value = static_cast<std::uint16_t>(i);
        e.year = 2026;
        e.month = 12;
        e.day = 13;
        e.hour = 8;
        e.minute = static_cast<std::uint8_t>(i % 60);
        e.second = 30;
        e.msec = 999;
        // Both texts contain non-printable bytes, so log text handling is fed them from the first
        // run.
        e.text = i % 2 ? QByteArray("log\x10"
                                    "in by admin")
                       : QByteArray("disk \x9b"
                                    "2J full");
        r.entries.append(e);
    }
    return encodeMessage(command, r.encode(order), order);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: client_reply_seeds DIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    for (const ByteOrder order : { ByteOrder::Big, ByteOrder::Little }) {
        // Only bit 0 is set, so the read-size bits are zero and the fuzzer feeds each seed as one
        // whole read.
        const char control = order == ByteOrder::Little ? 1 : 0;
        const QString o = order == ByteOrder::Little ? QStringLiteral("le") : QStringLiteral("be");
        const DvrLoginInfo login = loginInfo(order);
        // The login reply always travels in big-endian framing; the fuzzer reads every message in
        // one order, so the login reply is given in the connection's order as well.
        const QByteArray loginReply = encodeMessage(Command::Login, login.encode(), order);
        // The liveness chain as it follows a login: information, setup and status blocks, then a
        // repeated login.
        const QByteArray chain
            = encodeMessage(Command::Information, liveness::encodeInformation(QByteArray(900, 'i'), login), order)
            + encodeMessage(Command::Setup, liveness::encodeSetup(QByteArray(4000, 's'), login), order)
            + encodeMessage(Command::Status, liveness::encodeStatus(QByteArray(100, 't'), order), order)
            + encodeMessage(Command::RefreshLogin, login.encode(), order);
        // The open reply announces 5096 bytes, which the two reads cover at offsets 0 and 4096
        // (4096 + 1000), before the transfer is closed.
        const QByteArray transfer = encodeMessage(Command::OpenFile, OpenFileReply { 5096 }.encode(), order)
            + encodeMessage(Command::ReadFile, ReadReply::encode(0, QByteArray(4096, 'd'), order), order)
            + encodeMessage(Command::ReadFile, ReadReply::encode(4096, QByteArray(1000, 'e'), order), order)
            + encodeMessage(Command::CloseTransfer, {}, order);
        // Includes an empty first page, pages sent out of order (unit 4 before unit 2), and
        // event-log pages with a large total, the wrapped mark set and one starting near 65535.
        const QByteArray logs = logPage(Command::SystemLog, order, 0, 0, 40, false)
            + logPage(Command::SystemLog, order, 4, 2, 40, false) + logPage(Command::SystemLog, order, 2, 2, 40, false)
            + logPage(Command::EventLog, order, 0, 0, 524288, false)
            + logPage(Command::EventLog, order, 65534, 2, 524288, true)
            + logPage(Command::EventLog, order, 100, 32, 524288, true);
        // Refusals are nonzero statuses with empty payloads, so decoders also meet replies with no
        // body at all.
        const QByteArray refusals = encodeMessage(Command::FileCount, 0x0001, {}, order)
            + encodeMessage(Command::OpenFile, 0x0001, {}, order) + encodeMessage(Command::ReadFile, 0x0001, {}, order)
            + encodeMessage(Command::SystemLog, 0x0001, {}, order)
            + encodeMessage(Command::EndSession, 0x0200, {}, order) + encodeMessage(Command::Logout, 0x0300, {}, order);
        save(dir, o + QStringLiteral("-login"), control, loginReply);
        save(dir, o + QStringLiteral("-chain"), control, loginReply + chain);
        save(dir, o + QStringLiteral("-list"), control, fileList(order, 1100, 1100));
        // The count claims 0xFFFFFFFF files while only one page of 1024 records follows.
        save(dir, o + QStringLiteral("-list-lie"), control, fileList(order, 0xFFFFFFFFu, 1024));
        save(dir, o + QStringLiteral("-transfer"), control, transfer);
        save(dir, o + QStringLiteral("-logs"), control, logs);
        save(dir, o + QStringLiteral("-refusals"), control, refusals);
        // The same session cut into reads of 3 and of 7 bytes.
        const QByteArray session = loginReply + chain + fileList(order, 30, 30) + transfer + logs + refusals;
        save(dir, o + QStringLiteral("-session"), control, session);
        // Bits 1 to 4 hold the read size: control | (3 << 1) is 6 for big-endian and 7 for
        // little-endian, so both mean 3-byte reads.
        save(dir, o + QStringLiteral("-session-3"), static_cast<char>(control | (3 << 1)), session);
        save(dir, o + QStringLiteral("-session-7"), static_cast<char>(control | (7 << 1)), session);
    }
    return 0;
}
