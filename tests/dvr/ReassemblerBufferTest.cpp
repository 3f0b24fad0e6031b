// The receive side's memory: large payloads are built in buffers used again once their holders
// let go, never while someone still holds one; a data block shares its reply's buffer; and every
// command's reply is held to its own size limit.
#include "dvr/protocol/FileMessages.h"
#include "dvr/protocol/MessageHeader.h"
#include "dvr/protocol/MessageReassembler.h"

#include <gtest/gtest.h>

using namespace kestrel::dvr::protocol;

namespace {

QByteArray readReply(std::uint32_t offset, char fill, qsizetype size)
{
    return encodeMessage(
        Command::ReadFile, 0, ReadReply::encode(offset, QByteArray(size, fill), ByteOrder::Big), ByteOrder::Big);
}

Message take(MessageReassembler &r, const QByteArray &bytes)
{
    EXPECT_EQ(r.feed(bytes), bytes.size());
    auto m = r.takeMessage();
    EXPECT_TRUE(m.has_value());
    return m ? std::move(*m) : Message {};
}

} // namespace

TEST(ReassemblerBuffers, ABlockBufferIsUsedAgainOnlyOnceNobodyHoldsIt)
{
    constexpr qsizetype Block = 256 * 1024;
    MessageReassembler r;
    const char *first = nullptr;
    {
        Message m = take(r, readReply(0, 'a', Block));
        first = m.payload.constData();
        const auto reply = ReadReply::decode(std::move(m.payload), ByteOrder::Big);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->data.constData(), first + 8) << "the block shares the reply's buffer";
        EXPECT_EQ(reply->data, QByteArray(Block, 'a'));
    }
    // Released: the next block of the same size arrives in the same memory.
    Message second = take(r, readReply(Block, 'b', Block));
    EXPECT_EQ(second.payload.constData(), first);
    auto held = ReadReply::decode(std::move(second.payload), ByteOrder::Big);
    ASSERT_TRUE(held);

    // While a block is held (as a copy worker holds it), new blocks go elsewhere and it stays intact.
    for (int i = 0; i < 5; ++i) {
        Message next = take(r, readReply(0, static_cast<char>('c' + i), Block));
        EXPECT_NE(next.payload.constData(), first);
        EXPECT_EQ(next.payload.size(), Block + 8);
    }
    EXPECT_EQ(held->data, QByteArray(Block, 'b'));

    // A holder that changes its block gets its own copy; the shared bytes stay as they were.
    QByteArray changed = held->data;
    changed[0] = 'z';
    EXPECT_EQ(held->data.at(0), 'b');
    EXPECT_NE(changed.constData(), held->data.constData());

    // Small replies are plain allocations, whole and correct.
    const Message small
        = take(r, encodeMessage(Command::FileCount, 0, QByteArray::fromHex("00000003"), ByteOrder::Big));
    EXPECT_EQ(small.payload.toHex(), QByteArray("00000003"));
}

TEST(ReassemblerBuffers, EachCommandHasItsOwnLimit)
{
    MessageReassembler r;
    r.setOtherLimit(1000);
    r.setCommandLimit(static_cast<std::uint16_t>(Command::FilePage), 5000);
    r.setCommandLimit(static_cast<std::uint16_t>(Command::ReadFile), sizes::MaxPayload * 2); // cut to the general limit
    EXPECT_EQ(r.limitFor(static_cast<std::uint16_t>(Command::ReadFile)), sizes::MaxPayload);
    const struct
    {
        std::uint16_t command;
        std::uint32_t length;
        bool accepted;
    } cases[] = {
        { static_cast<std::uint16_t>(Command::FilePage), 5000, true },
        { static_cast<std::uint16_t>(Command::FilePage), 5001, false },
        { static_cast<std::uint16_t>(Command::FileCount), 1000, true },
        { static_cast<std::uint16_t>(Command::FileCount), 1001, false },
        { 0x7777, 1001, false },
        { static_cast<std::uint16_t>(Command::ReadFile), sizes::MaxPayload + 1, false },
    };
    for (const auto &c : cases) {
        r.reset();
        char header[8];
        MessageHeader { c.command, 0, c.length }.encodeInto(header, ByteOrder::Big);
        r.feed(header, 8);
        EXPECT_EQ(r.failed(), !c.accepted) << c.command << " " << c.length;
        if (!c.accepted) {
            EXPECT_EQ(r.rejectedLength(), c.length);
        }
    }
}
