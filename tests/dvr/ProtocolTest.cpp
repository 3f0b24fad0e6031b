// The wire codec on its own: framing, reassembly, cipher, check values and every block layout,
// in both byte orders.
#include "dvr/protocol/CheckValue.h"
#include "dvr/protocol/DvrFileRecord.h"
#include "dvr/protocol/DvrLogEntry.h"
#include "dvr/protocol/DvrLoginInfo.h"
#include "dvr/protocol/FileMessages.h"
#include "dvr/protocol/LivenessBlocks.h"
#include "dvr/protocol/LogMessages.h"
#include "dvr/protocol/LoginRequest.h"
#include "dvr/protocol/MessageHeader.h"
#include "dvr/protocol/MessageReassembler.h"
#include "dvr/protocol/Rc4.h"

#include <QBuffer>

#include <gtest/gtest.h>

#include <zlib.h>

using namespace kestrel::dvr::protocol;

namespace {

// Builds byte arrays from hex text, so the expected wire images read as hex digits.
QByteArray hex(const char *h)
{
    return QByteArray::fromHex(h);
}

} // namespace

TEST(DvrProtocolHeader, CommandAndStatusStayLittleEndianLengthFollowsMode)
{
    // The header is 8 bytes: command, status, then a 4-byte length. 0x0701 goes out as 01 07 in
    // both orders, and only the length turns around: 00000010 in big order, 10000000 in little.
    EXPECT_EQ(MessageHeader({ 0x0701, 0, 16 }).encode(ByteOrder::Big), hex("0107000000000010"));
    EXPECT_EQ(MessageHeader({ 0x0701, 0, 16 }).encode(ByteOrder::Little), hex("0107000010000000"));
    // Status 0x0400 also goes low byte first (00 04), while the big-endian length stays 01 02 03
    // 04.
    EXPECT_EQ(MessageHeader({ 0x0101, 0x0400, 0x01020304 }).encode(ByteOrder::Big), hex("0101000401020304"));

    // Decoding reverses it: bytes 01 0d give command 0x0D01, 01 01 give status 0x0101, and
    // 00000208 gives length 0x208.
    const auto h = MessageHeader::decode(hex("010d010100000208").constData(), ByteOrder::Big);
    EXPECT_EQ(h.command, 0x0D01);
    EXPECT_EQ(h.status, 0x0101);
    EXPECT_EQ(h.length, 0x208u);
    // With an empty payload the message is a bare header whose length is 0, and its first two
    // bytes show that FileCount is 0x0701.
    EXPECT_EQ(encodeMessage(Command::FileCount, QByteArray(), ByteOrder::Little), hex("0107000000000000"));
}

TEST(DvrProtocolReassembler, HeaderInPiecesAndEmptyPayload)
{
    MessageReassembler r;
    // This overload also takes a status, here 0; the empty payload means the 8 header bytes alone
    // finish the message.
    const QByteArray msg = encodeMessage(Command::CloseTransfer, 0, {}, ByteOrder::Big);
    EXPECT_EQ(r.bytesWanted(), 8);
    EXPECT_EQ(r.feed(msg.left(3)), 3);
    EXPECT_FALSE(r.hasMessage());
    // bytesWanted counts down the header bytes still missing: 8 - 3 = 5.
    EXPECT_EQ(r.bytesWanted(), 5);
    EXPECT_EQ(r.feed(msg.mid(3)), 5);
    ASSERT_TRUE(r.hasMessage());
    const auto m = r.takeMessage();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->header.command, 0x0901);
    EXPECT_TRUE(m->payload.isEmpty());
    // takeMessage hands the message over, so none is left behind it.
    EXPECT_FALSE(r.hasMessage());
}

TEST(DvrProtocolReassembler, TwoMessagesInOneSegmentAndPayloadInPieces)
{
    MessageReassembler r;
    const QByteArray a = encodeMessage(Command::FileCount, FileCountReply { 3 }.encode(ByteOrder::Big), ByteOrder::Big);
    const QByteArray b
        = encodeMessage(Command::ReadFile, ReadReply::encode(7, "abcdef", ByteOrder::Big), ByteOrder::Big);
    const QByteArray stream = a + b;

    // Byte by byte and all at once must give the same two messages.
    for (int chunk : { 1, 5, static_cast<int>(stream.size()) }) {
        QList<Message> got;
        qsizetype pos = 0;
        while (pos < stream.size()) {
            const auto part = stream.mid(pos, chunk);
            qsizetype used = 0;
            while (used < part.size()) {
                // feed can take fewer bytes than offered because it stops at a message end, so the
                // rest of the part is fed again after each finished message is taken.
                used += r.feed(part.constData() + used, part.size() - used);
                if (auto m = r.takeMessage())
                    got.append(*m);
            }
            pos += part.size();
        }
        ASSERT_EQ(got.size(), 2) << "chunk " << chunk;
        EXPECT_EQ(got[0].header.command, 0x0701);
        EXPECT_EQ(FileCountReply::decode(got[0].payload, ByteOrder::Big)->count, 3u);
        const auto rr = ReadReply::decode(got[1].payload, ByteOrder::Big);
        ASSERT_TRUE(rr);
        EXPECT_EQ(rr->offset, 7u);
        EXPECT_EQ(rr->data, QByteArray("abcdef"));
    }
}

TEST(DvrProtocolReassembler, ReadsStraightFromADevice)
{
    QByteArray stream = encodeMessage(Command::KeepAlive, {}, ByteOrder::Big)
        + encodeMessage(
            Command::ReadFile, ReadReply::encode(9, QByteArray(70000, 'z'), ByteOrder::Big), ByteOrder::Big);
    QBuffer device(&stream);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    MessageReassembler r;
    QList<Message> got;
    while (!device.atEnd()) {
        // Each read while data remain has to consume something, otherwise the loop would spin;
        // taking a message after every read brings out both the empty KeepAlive and the 70000-byte
        // reply whole.
        ASSERT_GT(r.readFrom(device), 0);
        if (auto m = r.takeMessage())
            got.append(*m);
    }
    ASSERT_EQ(got.size(), 2);
    EXPECT_TRUE(got[0].payload.isEmpty());
    auto reply = ReadReply::decode(std::move(got[1].payload), ByteOrder::Big);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->offset, 9u);
    EXPECT_EQ(reply->data, QByteArray(70000, 'z'));
}

TEST(DvrProtocolReassembler, StopsAtMessageEndSoTheOrderCanChange)
{
    MessageReassembler r;
    const QByteArray first = encodeMessage(Command::Login, QByteArray(4, 'x'), ByteOrder::Big);
    const QByteArray second
        = encodeMessage(Command::FileCount, FileCountReply { 3 }.encode(ByteOrder::Little), ByteOrder::Little);
    const QByteArray both = first + second;
    const auto used = r.feed(both);
    // feed stops at the end of the first message even though the second is already in the buffer;
    // this lets the caller switch byte order before the next message is read.
    EXPECT_EQ(used, first.size());
    ASSERT_TRUE(r.takeMessage());
    r.setByteOrder(ByteOrder::Little);
    EXPECT_EQ(r.feed(both.constData() + used, both.size() - used), second.size());
    const auto m = r.takeMessage();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->payload, hex("03000000"));
}

TEST(DvrProtocolReassembler, AnnouncedLengthAboveLimitFails)
{
    // The constructor sets the payload limit; 1001 is refused and 1000 accepted, so the limit
    // itself is allowed.
    MessageReassembler r(1000);
    // The header is still consumed (8 bytes) before the failure is recorded; after that nothing
    // more is accepted until reset.
    EXPECT_EQ(r.feed(MessageHeader({ 0x0502, 0, 1001 }).encode(ByteOrder::Big)), 8);
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(r.rejectedLength(), 1001u);
    EXPECT_EQ(r.bytesWanted(), 0);
    EXPECT_EQ(r.feed(QByteArray(10, 'x')), 0);
    r.reset();
    EXPECT_FALSE(r.failed());
    r.feed(MessageHeader({ 0x0502, 0, 1000 }).encode(ByteOrder::Big));
    EXPECT_FALSE(r.failed());
    EXPECT_EQ(r.bytesWanted(), 1000);
}

TEST(DvrProtocolCipher, Rc4MatchesThePublishedVectorsAndTheDvrKeyIs28Bytes)
{
    QByteArray text("Plaintext");
    Rc4 rc4(QByteArrayView("Key"));
    rc4.apply(text.data(), text.size());
    EXPECT_EQ(text.toHex(), QByteArray("bbf316e8d940af0ad3"));

    // Only the key's length and three of its zero bytes are checked.
    EXPECT_EQ(Rc4::dvrKey().size(), 28);
    EXPECT_EQ(Rc4::dvrKey().at(9), '\0');
    EXPECT_EQ(Rc4::dvrKey().at(26), '\0');
    EXPECT_EQ(Rc4::dvrKey().at(27), '\0');
    // A fresh state per message: the same input gives the same output every time.
    EXPECT_EQ(Rc4::dvrCipher("abc"), Rc4::dvrCipher("abc"));
    // Applying the cipher twice gives the input back because each call starts from a fresh key
    // state.
    EXPECT_EQ(Rc4::dvrCipher(Rc4::dvrCipher("abc")), QByteArray("abc"));
}

TEST(DvrProtocolCipher, LoginBytesAreEncipheredAndDecipherBack)
{
    const LoginRequest req { "admin", "12345678" };
    ASSERT_TRUE(req.isValid());
    const QByteArray wire = req.encode();
    ASSERT_EQ(wire.size(), 16);
    // The plain image is the login id padded with zero bytes to 8, followed by the 8-byte
    // password, 16 bytes in all.
    QByteArray plain = QByteArray("admin") + QByteArray(3, '\0') + QByteArray("12345678");
    EXPECT_NE(wire, plain);
    EXPECT_EQ(Rc4::dvrCipher(wire), plain);
    const auto back = LoginRequest::decode(wire);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->loginId, QByteArray("admin"));
    EXPECT_EQ(back->password, QByteArray("12345678"));

    // "toolongid" has 9 characters, one more than the 8-byte id field; decode also refuses
    // anything shorter than 16 bytes.
    EXPECT_FALSE((LoginRequest { "toolongid", "x" }.isValid()));
    EXPECT_FALSE(LoginRequest::decode(QByteArray(15, 'x')));
}

TEST(DvrProtocolCheckValue, StartValuesAndBlocksInBothOrders)
{
    // With the standard start value it is zlib's Adler-32.
    const QByteArray data(10000, 'q');
    // With start value 1 the result must equal zlib's own adler32 over the same 10000 bytes.
    EXPECT_EQ(checkvalue::adler32(1, data),
        ::adler32(1, reinterpret_cast<const Bytef *>(data.constData()), static_cast<uInt>(data.size())));
    // With no input the start value comes back unchanged, high half and low half included.
    EXPECT_EQ(checkvalue::adler32(0x00120034, ""), 0x00120034u);
    // The low half of the start is 0, so it becomes 0 + 97 = 97; the high half 0x12 adds that sum,
    // giving (0x12 + 97) << 16 | 97.
    EXPECT_EQ(checkvalue::adler32(0x00120000, "a"), (0x0012u + 97u) << 16 | 97u);

    for (auto generation : { 0, 1 }) {
        DvrLoginInfo login;
        login.firmware = 0x23;
        login.videoStandard = 1;
        login.generation = static_cast<std::uint8_t>(generation);
        const auto order = login.byteOrder();
        // Both start values depend on the firmware byte 0x23 in the high half and come out the
        // same for both generations.
        EXPECT_EQ(checkvalue::informationStart(login), 0x00230000u);
        EXPECT_EQ(checkvalue::setupStart(login), 0x00230001u);

        const QByteArray content(300, 'i');
        QByteArray wire = liveness::encodeInformation(content, login);
        // The information block takes 1024 bytes on the wire in generation 0 and 2048 in
        // generation 1, but decodes to 1024 bytes of content either way.
        EXPECT_EQ(wire.size(), generation ? 2048 : 1024);
        const auto info = liveness::decodeInformation(wire, login);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->size(), 1024);
        EXPECT_EQ(info->left(300), content);

        const auto setupWire = liveness::encodeSetup("setup", login);
        EXPECT_EQ(setupWire.size(), 4096);
        EXPECT_TRUE(liveness::decodeSetup(setupWire, login));

        // Flipping one bit of byte 100 has to break the check value.
        wire[100] = static_cast<char>(wire[100] ^ 1);
        EXPECT_FALSE(liveness::decodeInformation(wire, login)) << "a changed byte must fail the check";
        EXPECT_FALSE(liveness::decodeInformation(wire.left(500), login)) << "a short block must fail";

        const auto status = liveness::decodeStatus(liveness::encodeStatus("status", order), order);
        ASSERT_TRUE(status);
        EXPECT_EQ(status->size(), 132);
        EXPECT_TRUE(status->startsWith("status"));
        EXPECT_FALSE(liveness::decodeStatus("", order));
        // The setup request is the number 5 as four bytes in the login's byte order.
        EXPECT_EQ(liveness::encodeSetupRequest(5, order), order == ByteOrder::Big ? hex("00000005") : hex("05000000"));
    }
}

TEST(DvrProtocolLoginInfo, GenerationSelectsOrderModelCodeAlwaysBigEndian)
{
    // Without the byte at index 294 the reply reads as generation 0, which is big-endian; decode
    // still pads raw out to 512 bytes.
    QByteArray reply(294, '\0'); // one byte short of the generation flag
    reply[0] = 0x05;
    reply[1] = 0x04; // model 5, variant 1
    // Byte 0x12 gives firmware major 1 and minor 2, one per hex digit.
    reply[2] = 0x12;
    reply[3] = 7;
    // Bytes 4..6 become mac6 "0A1B2C", and macText puts three fixed bytes in front of them.
    reply[4] = 0x0A;
    reply[5] = 0x1B;
    reply[6] = 0x2C;
    reply.replace(8, 5, "Front");
    reply[282] = 0x00;
    // Bytes 282..283 hold the capabilities: 0x0044 read big-endian, and 0x4400 once the appended
    // flag selects little-endian.
    reply[283] = 0x44;
    reply[289] = 3;

    const auto big = DvrLoginInfo::decode(reply);
    EXPECT_EQ(big.byteOrder(), ByteOrder::Big);
    EXPECT_EQ(big.raw.size(), 512);
    EXPECT_EQ(big.modelIndex(), 5);
    EXPECT_EQ(big.modelVariant(), 1);
    EXPECT_EQ(big.firmwareMajor(), 1);
    EXPECT_EQ(big.firmwareMinor(), 2);
    EXPECT_EQ(big.patch, 3);
    EXPECT_EQ(big.systemId, 7);
    EXPECT_EQ(big.mac6(), QStringLiteral("0A1B2C"));
    EXPECT_EQ(big.macText(), QStringLiteral("02-7E-91-0A-1B-2C"));
    EXPECT_EQ(big.titleText(), QStringLiteral("Front"));
    EXPECT_EQ(big.capabilities, 0x0044);
    EXPECT_TRUE(big.hasCapability(DvrLoginInfo::CapabilityLogs));

    reply.append('\1');
    const auto little = DvrLoginInfo::decode(reply);
    EXPECT_EQ(little.byteOrder(), ByteOrder::Little);
    EXPECT_EQ(little.modelIndex(), 5) << "the model code is big-endian in both generations";
    EXPECT_EQ(little.capabilities, 0x4400);

    // Encoding and decoding again keep every field checked, and the generation flag too, so the
    // little-endian reading survives.
    const auto again = DvrLoginInfo::decode(little.encode());
    EXPECT_EQ(again.capabilities, little.capabilities);
    EXPECT_EQ(again.modelCode, little.modelCode);
    EXPECT_EQ(again.mac6(), little.mac6());
    EXPECT_EQ(again.titleText(), QStringLiteral("Front"));
    EXPECT_EQ(again.generation, 1);
}

TEST(DvrProtocolFileRecord, BigEndianLayoutIsConvertedYearByteExample)
{
    QByteArray wire(40, '\0');
    wire.replace(0, 15, "000123_0613.lk3");
    wire[17] = 2;
    wire.replace(20, 4, hex("00030001")); // event cameras 0x0003, cameras 0x0001
    wire[24] = 5;
    wire[25] = 58;
    wire[26] = 0;
    wire[27] = 59;
    wire[28] = 13;
    wire[30] = 15;
    wire[32] = 7;
    wire[34] = 36;
    wire.replace(36, 4, hex("00100000"));

    // The record is 40 bytes with the name in bytes 0..14; a yearByte of 106 and a monthByte of 6
    // give a date of 15 July 2006, so the year counts from 1900 and the month from zero.
    const auto r = DvrFileRecord::decode(wire.constData(), ByteOrder::Big);
    EXPECT_EQ(r.yearByte, 106);
    EXPECT_EQ(r.monthByte, 6);
    EXPECT_EQ(r.day, 15);
    EXPECT_EQ(r.hour, 13);
    EXPECT_EQ(r.nameText(), QStringLiteral("000123_0613.lk3"));
    EXPECT_TRUE(r.isRecording());
    EXPECT_EQ(r.cameraMask(), 0x0001);
    EXPECT_EQ(r.eventCameraMask(), 0x0003);
    EXPECT_EQ(r.size, 0x100000u);
    EXPECT_EQ(r.begin(), QDateTime(QDate(2006, 7, 15), QTime(13, 0, 5)));
    EXPECT_EQ(r.end(), QDateTime(QDate(2006, 7, 15), QTime(13, 59, 58)));

    // The kept layout: year 106, month 6, day, hour at 20..23, masks at 28, zero at 32, size at 36.
    const QByteArray kept = r.encode(ByteOrder::Little);
    EXPECT_EQ(kept.mid(20, 4), hex("6a060f0d"));
    EXPECT_EQ(kept.mid(28, 4), hex("01000300"));
    EXPECT_EQ(kept.mid(32, 4), hex("00000000"));
    EXPECT_EQ(kept.mid(36, 4), hex("00001000"));
    // Encoding in big order again gives back the input byte for byte.
    EXPECT_EQ(r.encode(ByteOrder::Big), wire);
    const auto back = DvrFileRecord::decode(kept.constData(), ByteOrder::Little);
    EXPECT_EQ(back.begin(), r.begin());
    EXPECT_EQ(back.masks, r.masks);
}

TEST(DvrProtocolFileMessages, CountsAndLengthsAreTrimmedToWhatArrived)
{
    DvrFileRecord rec;
    rec.name = "A";
    FilePageReply page { 1024, 0, { rec, rec } };
    QByteArray wire = page.encode(ByteOrder::Little);
    // The count field at bytes 4..7 claims 255 records; the 20 extra bytes are less than one
    // 40-byte record, so decode keeps only the two whole ones and still reports 255 as announced.
    wire.replace(4, 4, hex("ff000000")); // announces 255 records, carries 2 and a half
    wire.append(QByteArray(20, 'x'));
    const auto p = FilePageReply::decode(wire, ByteOrder::Little);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->first, 1024u);
    EXPECT_EQ(p->announced, 255u);
    EXPECT_EQ(p->records.size(), 2);
    // Four bytes are too few for a page reply.
    EXPECT_FALSE(FilePageReply::decode(hex("00000000"), ByteOrder::Little));

    QByteArray data = ReadReply::encode(4096, "0123456789", ByteOrder::Big);
    // The length field claims 0xFFFFFFFF bytes, but decode keeps only the 10 that arrived.
    data.replace(4, 4, hex("ffffffff"));
    const auto rr = ReadReply::decode(data, ByteOrder::Big);
    ASSERT_TRUE(rr);
    EXPECT_EQ(rr->offset, 4096u);
    EXPECT_EQ(rr->data, QByteArray("0123456789"));

    EXPECT_EQ(OpenFileReply { 0x01020304 }.encode(), hex("0000000001020304"));
    // Decode succeeds with ffffffff in the first four bytes and takes the size from the last four,
    // 0x10 = 16.
    EXPECT_EQ(OpenFileReply::decode(hex("ffffffff00000010"))->size, 16u);
    // The file name is padded out to a fixed 16-byte request.
    EXPECT_EQ(OpenFileRequest { "short" }.encode().size(), 16);
    EXPECT_EQ(
        ReadRequest::decode(ReadRequest { 5, 61440 }.encode(ByteOrder::Little), ByteOrder::Little)->length, 61440u);
    EXPECT_EQ(FileCountReply { 3 }.encode(ByteOrder::Little), hex("03000000"));
    EXPECT_EQ(FileCountReply { 3 }.encode(ByteOrder::Big), hex("00000003"));
}

TEST(DvrProtocolLogEntry, BothGenerationsNormaliseToTheSameEntry)
{
    DvrLogEntry e;
    e.code = 0x1203;
    e.value = 513;
    e.year = 2024;
    e.month = 11;
    e.day = 30;
    e.hour = 23;
    e.minute = 59;
    e.second = 58;
    e.msec = 999;
    e.text = "Disk full";

    for (auto order : { ByteOrder::Big, ByteOrder::Little }) {
        char wire[64];
        e.toWire(wire, order);
        EXPECT_EQ(DvrLogEntry::fromWire(wire, order), e);
    }
    char big[64];
    e.toWire(big, ByteOrder::Big);
    // In big order code 0x1203 goes out as 12 03, and the value 513 = 0x0201 as 02 01.
    EXPECT_EQ(QByteArray(big, 4), hex("12030201"));
    EXPECT_EQ(static_cast<int>(big[7]), 11) << "calendar values sit in the odd byte";

    // The normalised image is the same whichever order the entry came in: the code is stored low
    // byte first (03 12), the month in byte 7 and the seconds in byte 15.
    const QByteArray image = e.normalisedImage();
    EXPECT_EQ(image.mid(0, 2), hex("0312"));
    EXPECT_EQ(image[7], 11);
    EXPECT_EQ(image[15], 58);
    EXPECT_EQ(DvrLogEntry::fromNormalisedImage(image), e);
}

TEST(DvrProtocolLogEntry, EscapesOfCode2113)
{
    struct Case
    {
        QByteArray wireText;
        QByteArray expected;
    };
    // In these cases a 0x10 byte and the byte after it are removed, and two spaces are added after
    // the next character; a 0x10 at the very end just ends the text, so "A\x10xBC" gives A, B, two
    // spaces, C.
    const Case cases[] = {
        { QByteArray("A\x10xBC"), QByteArray("AB  C") },
        { QByteArray("\x10xy\x10zw"), QByteArray("y  w  ") },
        { QByteArray("AB\x10"), QByteArray("AB") }, // the escape moves the terminator in
        { QByteArray(45, 'a') + '\x10', QByteArray(45, 'a') },
    };
    for (const auto &c : cases) {
        // The wire buffer starts zeroed, so the bytes after the text are terminators.
        char wire[64] = {};
        DvrLogEntry e;
        e.code = 0x2113;
        e.text = c.wireText;
        e.toWire(wire, ByteOrder::Little);
        EXPECT_EQ(DvrLogEntry::fromWire(wire, ByteOrder::Little).text, c.expected) << c.wireText.toHex().constData();
        e.code = 0x2112;
        e.toWire(wire, ByteOrder::Big);
        EXPECT_EQ(DvrLogEntry::fromWire(wire, ByteOrder::Big).text, c.wireText) << "other codes keep their text";
    }
}

TEST(DvrProtocolLogMessages, PageReplyCarriesTheWrappedMarkAndTrims)
{
    DvrLogEntry e;
    e.code = 0x1101;
    e.msec = 5;
    LogPageReply reply { 4, 2, 40, true, { e, e, e } };
    for (auto order : { ByteOrder::Big, ByteOrder::Little }) {
        QByteArray wire = reply.encode(order);
        // Cutting 10 bytes leaves the third entry incomplete, so decode keeps two.
        wire.chop(10); // the last entry is cut short
        const auto p = LogPageReply::decode(wire, order);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->firstUnit, 4u);
        EXPECT_EQ(p->units, 2u);
        EXPECT_EQ(p->total, 40u);
        EXPECT_TRUE(p->wrappedMark);
        ASSERT_EQ(p->entries.size(), 2);
        EXPECT_EQ(p->entries[1].msec, 5) << "only the first entry carries the mark";
        // Big-endian: the mark is the top bit of the milliseconds and is taken out; little-endian:
        // it is bit 7 of the value and stays.
        EXPECT_EQ(p->entries[0].msec, order == ByteOrder::Big ? 5 : 5 | 0x80);
    }
    reply.wrappedMark = false;
    EXPECT_FALSE(LogPageReply::decode(reply.encode(ByteOrder::Little), ByteOrder::Little)->wrappedMark);
    // In big order unit 2046 = 0x7FE and the 2 units go out as two 4-byte fields.
    EXPECT_EQ((LogRequest { 2046, 2 }.encode(ByteOrder::Big)), hex("000007fe00000002"));
    // Eight zero bytes are too few to decode a page reply.
    EXPECT_FALSE(LogPageReply::decode(hex("0000000000000000"), ByteOrder::Big));
}
