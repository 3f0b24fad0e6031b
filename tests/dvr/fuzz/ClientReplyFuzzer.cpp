// libFuzzer target: any bytes as what a DVR sends to the client. The first byte chooses the byte
// order and how the stream is cut into reads; the rest goes through the message reassembler with
// the client's limits, and every message through every reply decoder of that order and through
// the file-list and log-paging state machines. Nothing may read outside its input, and nothing
// decoded may claim more than the bytes it came from.
#include "dvr/FileListFetch.h"
#include "dvr/LogPaging.h"
#include "dvr/protocol/Command.h"
#include "dvr/protocol/DvrLoginInfo.h"
#include "dvr/protocol/FileMessages.h"
#include "dvr/protocol/LivenessBlocks.h"
#include "dvr/protocol/LogMessages.h"
#include "dvr/protocol/MessageReassembler.h"

#include <cstddef>
#include <cstdint>

using namespace kestrel::dvr;
using namespace kestrel::dvr::protocol;

namespace {

// `__builtin_trap` stops the process unconditionally, so libFuzzer records a crash for any broken
// property, in every build type.
void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void configure(MessageReassembler &r)
{
    // The client's limits (DvrClient), with a read of up to 64 KiB asked for.
    r.setOtherLimit(sizes::MaxOtherReply);
    r.setCommandLimit(static_cast<std::uint16_t>(Command::FilePage), sizes::MaxFilePageReply);
    r.setCommandLimit(static_cast<std::uint16_t>(Command::SystemLog), sizes::MaxLogReply);
    r.setCommandLimit(static_cast<std::uint16_t>(Command::EventLog), sizes::MaxLogReply);
    // A read reply carries 8 bytes before its data, so this limit admits a data block of exactly
    // 64 KiB.
    r.setCommandLimit(static_cast<std::uint16_t>(Command::ReadFile), 8 + 65536);
}

struct Client
{
    ByteOrder order;
    // Decoding 512 zero bytes gives a defined login, so information and setup blocks that arrive
    // before any login message still have one to decode against.
    DvrLoginInfo login = DvrLoginInfo::decode(QByteArray(512, '\0'));
    FileListFetch list;
    LogPaging systemLog { LogKind::System };
    LogPaging eventLog { LogKind::Event };

    void onMessage(Message &m)
    {
        const QByteArray &p = m.payload;
        // The reassembler must hand over exactly as many payload bytes as the header announced,
        // neither a truncated nor an overlong buffer.
        check(p.size() == static_cast<qsizetype>(m.header.length));
        switch (static_cast<Command>(m.header.command)) {
        case Command::Login:
        case Command::RefreshLogin:
            login = DvrLoginInfo::decode(p);
            (void)login.mac6();
            (void)login.titleText();
            break;
        case Command::Information:
            if (auto b = liveness::decodeInformation(p, login))
                check(b->size() <= p.size());
            break;
        case Command::Setup:
            if (auto b = liveness::decodeSetup(p, login))
                check(b->size() <= p.size());
            break;
        case Command::Status:
            (void)liveness::decodeStatus(p, order);
            break;
        case Command::FileCount: {
            FilePageRequest next;
            const auto count = FileCountReply::decode(p, order);
            // A missing or malformed count reply counts as zero files, so the list state machine
            // still takes a step on every count message.
            const auto step = list.onCount(count ? count->count : 0, &next);
            check(list.count() <= FileListFetch::MaxFiles);
            if (step == FileListFetch::Step::RequestPage)
                check(next.count == sizes::FilePageRecords);
            break;
        }
        case Command::FilePage: {
            const auto page = FilePageReply::decode(p, order);
            if (page) {
                // The records must fit in the payload after its 8-byte head, so a decoder that
                // counts more records than the bytes hold fails here.
                check(page->records.size() * sizes::FileRecord <= p.size() - 8);
                check(static_cast<std::uint32_t>(page->records.size()) <= page->announced);
                for (const auto &r : page->records) {
                    (void)r.nameText();
                    (void)r.beginText();
                    (void)r.endTimeText();
                }
                // The local-time conversion asks the time-zone rules: once per page is enough.
                if (!page->records.isEmpty())
                    (void)page->records.front().begin();
            }
            const qsizetype before = list.records().size();
            FilePageRequest next;
            // A page that failed to decode is applied as an empty reply, so the state machine also
            // sees garbage pages.
            list.onPage(page ? *page : FilePageReply {}, &next);
            // The list grows by no more than the records that arrived.
            check(list.records().size() <= before + (page ? page->records.size() : 0));
            check(list.records().size() <= static_cast<qsizetype>(FileListFetch::MaxFiles));
            break;
        }
        case Command::OpenFile:
            (void)OpenFileReply::decode(p);
            break;
        case Command::ReadFile: {
            // The first decode reads from a shared const reference and the second takes the moved
            // payload, so both decoding paths are checked. The size is saved beforehand because
            // `m.payload` is left moved-from.
            if (auto r = ReadReply::decode(p, order))
                check(r->data.size() <= p.size() - 8);
            const qsizetype size = m.payload.size();
            if (auto r = ReadReply::decode(std::move(m.payload), order)) {
                check(r->data.size() <= size - 8);
                check(r->data.size() <= static_cast<qsizetype>(r->announced));
                if (!r->data.isEmpty())
                    check(r->data.at(r->data.size() - 1) == r->data.constData()[r->data.size() - 1]);
            }
            break;
        }
        case Command::SystemLog:
        case Command::EventLog: {
            LogPaging &paging
                = m.header.command == static_cast<std::uint16_t>(Command::SystemLog) ? systemLog : eventLog;
            const auto reply = LogPageReply::decode(p, order);
            if (!reply)
                break;
            // A log page has a 12-byte head before its entries, which must all fit in the rest of
            // the payload.
            check(reply->entries.size() * sizes::LogEntry <= p.size() - 12);
            (void)paging.request(static_cast<int>(reply->firstUnit % 20));
            const auto out = paging.onReply(*reply);
            check(out.entries.size() <= reply->entries.size());
            check(out.entries.size() <= 256);
            // Whatever totals the DVR claims, the paging state never counts more than 16 entries
            // per ring page.
            check(paging.state().total <= paging.ringPages() * 16);
            for (const auto &e : out.entries)
                check(e.text.size() <= DvrLogEntry::TextSize);
            break;
        }
        default:
            break;
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    // Bit 0 of the control byte picks the byte order and bits 1 to 4 pick the read size. For
    // example, 0x07 means little-endian with reads of (0x07 >> 1) & 0x0F = 3 bytes, while 0x01 has
    // zero in those bits and feeds the whole rest at once.
    const std::uint8_t control = data[0];
    Client client { (control & 1) ? ByteOrder::Little : ByteOrder::Big };
    MessageReassembler reassembler;
    configure(reassembler);
    reassembler.setByteOrder(client.order);
    // Reads of 1 to 16 bytes, or of everything at once.
    const std::size_t step = (control >> 1) & 0x0F ? ((control >> 1) & 0x0F) : size;
    const char *bytes = reinterpret_cast<const char *>(data + 1);
    // The count is signed, so it can be compared with and reduced by the signed `chunk` without
    // wrapping.
    std::int64_t left = static_cast<std::int64_t>(size - 1);
    while (left > 0 && !reassembler.failed()) {
        const std::int64_t chunk = std::min<std::int64_t>(left, static_cast<std::int64_t>(step));
        std::int64_t offset = 0;
        while (offset < chunk) {
            const std::int64_t used = reassembler.feed(bytes + offset, chunk - offset);
            check(used >= 0 && used <= chunk - offset);
            offset += used;
            if (auto m = reassembler.takeMessage()) {
                // No delivered message may exceed the limit configured for its command, including
                // unknown commands, which get the general limit.
                check(m->header.length <= reassembler.limitFor(m->header.command));
                client.onMessage(*m);
            } else if (used == 0) {
                break;
            }
            if (reassembler.failed())
                break;
        }
        if (reassembler.failed())
            break;
        bytes += chunk;
        left -= chunk;
    }
    return 0;
}
