/*
 * Serves one client connection of a simulated DVR. readRequests pulls framed messages one at a
 * time, and handle applies the login and fault gate before dispatching to an on* handler. Each
 * handler builds its reply through reply() or output() into the ReplyWriter. After a successful
 * login, m_order switches to the DVR generation's byte order for both parsing and replies. Faults
 * are read from the DVR on every request, so a change takes effect on the next message; some fault
 * counters are used up here. Teardown runs through closeWhenSent, drop or the socket's disconnect,
 * and each path ends in finish.
 */
#include "sim/DvrConnection.h"

#include "sim/RequestLog.h"
#include "sim/SimulatedDvr.h"

#include "dvr/protocol/DvrLoginInfo.h"
#include "dvr/protocol/FileMessages.h"
#include "dvr/protocol/LivenessBlocks.h"
#include "dvr/protocol/LogMessages.h"
#include "dvr/protocol/LoginRequest.h"
#include "dvr/protocol/MessageHeader.h"
#include "files/SyntheticRecording.h"

#include <QTcpSocket>

#include <algorithm>
#include <cstring>

namespace kestrel::sim {

namespace proto = dvr::protocol;

namespace {
/// Status of a request the DVR cannot serve (no such file, no file open, not logged in, no log function).
constexpr quint16 Refused = 0x0001;
/// Largest request payload accepted; the biggest legitimate one is 16 bytes.
constexpr quint32 MaxRequestPayload = 64 * 1024;
/// Largest block served by one read reply.
constexpr quint32 MaxReadBlock = proto::sizes::MaxReadBlock;
/// Largest number of log units served by one reply (mode 16 asks for 32).
constexpr quint32 MaxLogUnits = 256;
/// Stop reading requests while this much reply data waits to be sent.
constexpr qint64 MaxQueuedOutput = 16 * 1024 * 1024;
} // namespace

// The connection becomes a child of its DVR and takes the socket as its own child. The request
// buffer is bounded by MaxRequestPayload.
DvrConnection::DvrConnection(SimulatedDvr &dvr, QTcpSocket *socket, int number)
    : QObject(&dvr)
    , m_dvr(dvr)
    , m_socket(socket)
    , m_number(number)
    , m_in(MaxRequestPayload)
    , m_writer(*socket, dvr.faults(), this)
{
    m_socket->setParent(this);
    // Sets TCP no-delay, so small replies leave at once instead of waiting to be coalesced.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // A reply written with closeAfter makes the writer emit closeRequested, which leads here to
    // closeWhenSent.
    connect(&m_writer, &ReplyWriter::closeRequested, this, &DvrConnection::closeWhenSent);
    // Once queued output drains, requests left in the socket during congestion are read again. The
    // queued call runs from the event loop, not inside the writer's signal.
    connect(&m_writer, &ReplyWriter::drained, this, [this] {
        if (m_socket->bytesAvailable() > 0 && !congested())
            QMetaObject::invokeMethod(this, &DvrConnection::readRequests, Qt::QueuedConnection);
    });
    connect(m_socket, &QTcpSocket::readyRead, this, &DvrConnection::readRequests);
    // Each chunk the socket writes may bring queued output back under the limit, so waiting
    // requests are resumed here as well.
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
        if (m_socket->bytesAvailable() > 0 && !congested())
            readRequests();
    });
    // Covers a disconnect by the peer as well as the one started by closeWhenSent.
    connect(m_socket, &QTcpSocket::disconnected, this, &DvrConnection::finish);
}

DvrConnection::~DvrConnection() = default;

// Congested while more than 16 MiB of reply data waits in the writer. readRequests stops then, and
// the two handlers above resume it.
bool DvrConnection::congested() const
{
    return m_writer.queued() > MaxQueuedOutput;
}

void DvrConnection::readRequests()
{
    // One message at a time, never reading ahead of it: a client that sends requests faster than it
    // takes the replies leaves them in the socket once too much output is queued.
    while (!m_closing && !congested()) {
        // readFrom moves socket bytes into m_in. A message is handled as soon as it is complete,
        // and the loop ends only when no message is ready and the read brought nothing.
        const qint64 got = m_in.readFrom(*m_socket);
        if (m_in.failed()) {
            // A request announcing a huge payload: no client of ours sends that; the stream is lost.
            drop();
            return;
        }
        // A buffered complete message is handled even when this read brought no bytes, so every
        // queued message is served before returning.
        if (auto message = m_in.takeMessage())
            handle(*message);
        else if (got <= 0)
            return;
    }
}

// Returns at once when the request log is off. Otherwise it records the DVR index, this
// connection's number and the header's command, status and length, together with the extra fields.
void DvrConnection::record(const proto::Message &message, QJsonObject fields)
{
    RequestLog &log = m_dvr.requestLog();
    if (!log.enabled())
        return;
    RequestRecord r;
    r.dvr = m_dvr.index();
    r.connection = m_number;
    r.command = message.header.command;
    r.status = message.header.status;
    r.length = message.header.length;
    r.fields = std::move(fields);
    log.record(std::move(r));
}

// Login, KeepAlive and Logout are dealt with before the login and fault gate, so they work in
// every state. KeepAlive is logged but gets no reply.
void DvrConnection::handle(const proto::Message &message)
{
    const auto command = Command(message.header.command);
    const QByteArray &payload = message.payload;
    if (command == Command::Login) {
        onLogin(payload);
        return;
    }
    if (command == Command::KeepAlive) {
        record(message, {});
        return;
    }
    if (command == Command::Logout) {
        // The client leaves: no answer, the connection ends.
        record(message, {});
        m_loggedIn = false;
        closeWhenSent();
        return;
    }
    // Decoding a payload only for the log fields is skipped when the log is off. The handlers
    // decode the payload again themselves.
    const bool logged = m_dvr.requestLog().enabled();
    const Faults &faults = m_dvr.faults();
    // An ignoreCommand of 0 ignores no command. A message matching it is dropped without a reply,
    // just like everything sent before login or while stall is set.
    if (!m_loggedIn || faults.stall || (faults.ignoreCommand != 0 && message.header.command == faults.ignoreCommand)) {
        // Before login a DVR answers nothing but the login; a stalled one answers nothing at all.
        if (logged)
            record(message, {{QStringLiteral("ignored"), m_loggedIn ? QStringLiteral("stall")
                                                                    : QStringLiteral("not logged in")}});
        return;
    }
    switch (command) {
    case Command::Information:
        record(message, {});
        onInformation();
        break;
    case Command::Setup: {
        // The logged setup value is the first 4 payload bytes read in the session byte order, and
        // only a payload of at least 4 bytes has one.
        QJsonObject f;
        if (payload.size() >= 4)
            f.insert(QStringLiteral("value"), qint64(proto::readU32(payload.constData(), m_order)));
        record(message, f);
        onSetup();
        break;
    }
    case Command::Status:
        record(message, {});
        onStatus();
        break;
    // RefreshLogin answers with the same login information payload that a successful login
    // returns.
    case Command::RefreshLogin:
        record(message, {});
        reply(command, 0, m_dvr.loginInfoPayload());
        break;
    case Command::FileCount:
        record(message, {});
        onFileCount();
        break;
    case Command::FilePage:
        if (logged) {
            const auto r = proto::FilePageRequest::decode(payload, m_order);
            record(message, r ? QJsonObject{{QStringLiteral("first"), qint64(r->first)},
                                            {QStringLiteral("count"), qint64(r->count)}}
                              : QJsonObject{});
        }
        onFilePage(payload);
        break;
    case Command::OpenFile:
        if (logged) {
            const auto r = proto::OpenFileRequest::decode(payload);
            // The name field is cut at its first zero byte, and qstrnlen keeps that search within
            // the field size.
            record(message, r ? QJsonObject{{QStringLiteral("name"),
                                             QString::fromLatin1(r->name.constData(), qstrnlen(r->name.constData(), r->name.size()))}}
                              : QJsonObject{});
        }
        onOpen(payload);
        break;
    case Command::ReadFile:
        if (logged) {
            const auto r = proto::ReadRequest::decode(payload, m_order);
            record(message, r ? QJsonObject{{QStringLiteral("offset"), qint64(r->offset)},
                                            {QStringLiteral("bytes"), qint64(r->length)}}
                              : QJsonObject{});
        }
        onRead(payload);
        break;
    case Command::CloseTransfer:
        record(message, {});
        onClose();
        break;
    case Command::SystemLog:
    case Command::EventLog:
        if (logged) {
            const auto r = proto::LogRequest::decode(payload, m_order);
            record(message, r ? QJsonObject{{QStringLiteral("firstUnit"), qint64(r->firstUnit)},
                                            {QStringLiteral("units"), qint64(r->units)}}
                              : QJsonObject{});
        }
        onLog(command, payload);
        break;
    default:
        // Commands this DVR does not know are consumed and left unanswered.
        record(message, {{QStringLiteral("ignored"), QStringLiteral("unknown command")}});
        break;
    }
}

// The checks run in this order: stall (no reply), the user limit, a forced login status, then the
// credentials. Only the last path logs the client in.
void DvrConnection::onLogin(const QByteArray &payload)
{
    const auto request = proto::LoginRequest::decode(payload);
    if (m_dvr.requestLog().enabled()) {
        proto::Message m;
        m.header.command = quint16(Command::Login);
        m.header.length = quint32(payload.size());
        // The password is never written to the request log; whether one was sent is enough.
        record(m, request ? QJsonObject{{QStringLiteral("loginId"), QString::fromLatin1(request->loginId)},
                                        {QStringLiteral("passwordLength"), int(request->password.size())}}
                          : QJsonObject{{QStringLiteral("malformed"), true}});
    }
    const DvrConfig &config = m_dvr.config();
    const Faults &faults = m_dvr.faults();
    if (faults.stall)
        return;
    // With maxUsers 2 and two sessions logged in, one of them this connection logging in again,
    // others is 1 and the login passes. A third connection sees others = 2 and is refused.
    const int others = m_dvr.loggedInCount() - (m_loggedIn ? 1 : 0); // a repeated login takes no new place
    if (faults.tooManyUsers || (config.maxUsers > 0 && others >= config.maxUsers)) {
        // The refusal goes out as an EndSession message, and the connection closes once it is
        // sent.
        reply(Command::EndSession, proto::status::TooManyUsers, {}, true);
        return;
    }
    if (faults.loginStatus != 0) {
        reply(Command::Login, faults.loginStatus);
        return;
    }
    // The request is compared against at most the first 8 bytes of the configured id and password.
    // A malformed request gets the wrong-password status.
    if (!request || request->loginId != config.loginId.left(8) || request->password != config.password.left(8)) {
        reply(Command::Login, proto::status::WrongPassword);
        return;
    }
    // The login reply still travels in the big-endian framing; everything after it in the DVR's own.
    reply(Command::Login, 0, m_dvr.loginInfoPayload());
    m_loggedIn = true;
    // The byte order and the input framing switch only after the login reply has been queued in
    // the old order.
    m_order = config.generation == Generation::LittleEndian ? Order::Little : Order::Big;
    m_in.setByteOrder(m_order);
}

void DvrConnection::onInformation()
{
    const Faults &faults = m_dvr.faults();
    // A non-zero infoStatus fault is sent as the reply status. Without the liveness capability the
    // reply is Refused.
    if (faults.infoStatus != 0 || !(m_dvr.config().capabilities & proto::DvrLoginInfo::CapabilityLiveness)) {
        reply(Command::Information, faults.infoStatus ? faults.infoStatus : Refused);
        return;
    }
    // The information block is encoded using the DVR's own login information, decoded from the
    // same payload the login reply carries.
    const auto login = proto::DvrLoginInfo::decode(m_dvr.loginInfoPayload());
    QByteArray block = proto::liveness::encodeInformation(m_dvr.informationContent(), login);
    if (faults.corruptInfoCheck)
        block[block.size() - 1] = char(block[block.size() - 1] ^ 0x5A); // the cipher is a XOR: this flips the plain check value
    reply(Command::Information, 0, block);
}

void DvrConnection::onSetup()
{
    const Faults &faults = m_dvr.faults();
    // Setup follows the same pattern as information: a setupStatus fault is sent first, then a
    // missing liveness capability gives Refused.
    if (faults.setupStatus != 0 || !(m_dvr.config().capabilities & proto::DvrLoginInfo::CapabilityLiveness)) {
        reply(Command::Setup, faults.setupStatus ? faults.setupStatus : Refused);
        return;
    }
    const auto login = proto::DvrLoginInfo::decode(m_dvr.loginInfoPayload());
    QByteArray block = proto::liveness::encodeSetup(m_dvr.setupContent(), login);
    // The same check-value flip as for the information block.
    if (faults.corruptSetupCheck)
        block[block.size() - 1] = char(block[block.size() - 1] ^ 0x5A);
    reply(Command::Setup, 0, block);
}

void DvrConnection::onStatus()
{
    if (!(m_dvr.config().capabilities & proto::DvrLoginInfo::CapabilityLiveness)) {
        reply(Command::Status, Refused);
        return;
    }
    // emptyStatus answers success with no payload at all. Otherwise the status block is encoded in
    // the session byte order.
    if (m_dvr.faults().emptyStatus) {
        reply(Command::Status, 0);
        return;
    }
    reply(Command::Status, 0, proto::liveness::encodeStatus(m_dvr.statusContent(), m_order));
}

void DvrConnection::onFileCount()
{
    if (m_dvr.faults().fileListStatus != 0) {
        reply(Command::FileCount, m_dvr.faults().fileListStatus);
        return;
    }
    proto::FileCountReply r;
    // A non-zero claimFileCount is reported instead of the real count: 1000 claimed with 48 files
    // answers 1000.
    r.count = m_dvr.faults().claimFileCount != 0 ? m_dvr.faults().claimFileCount : quint32(m_dvr.files().size());
    reply(Command::FileCount, 0, r.encode(m_order));
}

void DvrConnection::onFilePage(const QByteArray &payload)
{
    const auto request = proto::FilePageRequest::decode(payload, m_order);
    // A payload that does not decode as a page request gets Refused.
    if (!request) {
        reply(Command::FilePage, Refused);
        return;
    }
    const Faults &faults = m_dvr.faults();
    const auto &files = m_dvr.files();
    // A page never carries more than FilePageRecords records, however many the client asks for.
    const quint64 count = std::min<quint64>(request->count, proto::sizes::FilePageRecords);
    // A lying DVR fills every page up to the count it claimed, with made-up records past its files.
    const quint64 end = faults.fullPages && faults.claimFileCount != 0
        ? std::min<quint64>(request->first + count, faults.claimFileCount)
        : std::min<quint64>(request->first + count, files.size());
    // With 48 files, first 40 and a count of 10 within the page limit, end is 48 and n is 8. A
    // first at or past the end gives n = 0: a page with only the header and the two numbers.
    const quint64 n = end > request->first ? end - request->first : 0;
    // Built straight into the reply buffer: a lying DVR serves a thousand pages in a row.
    const size_t total = size_t(proto::sizes::Header + 8 + n * proto::sizes::FileRecord);
    // m_replyBuffer only grows, and every reply of this connection reuses it.
    if (m_replyBuffer.size() < total)
        m_replyBuffer.resize(total);
    char *out = m_replyBuffer.data();
    proto::MessageHeader header;
    header.command = quint16(Command::FilePage);
    header.length = quint32(total - proto::sizes::Header);
    header.encodeInto(out, m_order);
    proto::writeU32(out + 8, request->first, m_order);
    proto::writeU32(out + 12, quint32(n), m_order);
    for (quint64 k = 0; k < n; ++k) {
        const quint64 i = request->first + k;
        proto::DvrFileRecord rec;
        if (i < files.size()) {
            const SimFile &f = files[size_t(i)];
            rec.name = f.name.toLatin1();
            rec.kind = quint8(f.kind);
            const QDate d = f.hour.date();
            // The year is stored as years since 1900 and the month is 0-based, so 2006-07-14 gives
            // 106 and 6.
            rec.yearByte = quint8(d.year() - 1900);
            rec.monthByte = quint8(d.month() - 1);
            rec.day = quint8(d.day());
            rec.hour = quint8(f.hour.time().hour());
            rec.beginMinute = f.beginMinute;
            rec.beginSecond = f.beginSecond;
            rec.endMinute = f.endMinute;
            rec.endSecond = f.endSecond;
            // The camera mask fills the low 16 bits and the event mask the high 16.
            rec.masks = quint32(f.cameraMask) | (quint32(f.eventMask) << 16);
            rec.size = quint32(f.size);
        } else {
            // A made-up record for index i is named "lie" plus i padded to 12 digits, so i = 100
            // gives lie000000000100. Its hour, day (1 to 28) and month all cycle with i.
            rec.name = QByteArray("lie") + QByteArray::number(i).rightJustified(12, '0');
            rec.kind = SimFile::Manual;
            rec.yearByte = 101; // 2001, before any real recording
            rec.monthByte = quint8((i / (28 * 24)) % 12);
            rec.day = quint8(1 + (i / 24) % 28);
            rec.hour = quint8(i % 24);
            rec.endMinute = 59;
            rec.endSecond = 59;
            rec.masks = 1;
            rec.size = 1024;
        }
        rec.encodeInto(out + proto::sizes::Header + 8 + k * proto::sizes::FileRecord, m_order);
    }
    // The page is sent without closing. output() discards it if the connection is already closing.
    output(out, qint64(total), false);
}

void DvrConnection::onOpen(const QByteArray &payload)
{
    const auto request = proto::OpenFileRequest::decode(payload);
    const Faults &faults = m_dvr.faults();
    // The openStatus fault answers before the name is even looked up.
    if (faults.openStatus != 0) {
        reply(Command::OpenFile, faults.openStatus);
        return;
    }
    const QString name = request ? QString::fromLatin1(request->name.constData(),
                                                       qstrnlen(request->name.constData(), request->name.size()))
                                 : QString();
    const SimFile *file = m_dvr.file(name);
    // An unknown name, or a request that did not decode (which gives an empty name), gets Refused.
    if (!file) {
        reply(Command::OpenFile, Refused);
        return;
    }
    // The recording stays held for later reads until CloseTransfer, another open or finish
    // releases it. The reply reports its size.
    m_open = m_dvr.recordingPtr(name);
    m_openName = name.toLatin1();
    proto::OpenFileReply r;
    r.size = quint32(m_open->size());
    reply(Command::OpenFile, 0, r.encode());
}

void DvrConnection::onRead(const QByteArray &payload)
{
    Faults &faults = m_dvr.faults();
    const auto request = proto::ReadRequest::decode(payload, m_order);
    // A read needs a decodable request and an open file. A non-zero readStatus fault is sent as
    // the status; otherwise the answer is Refused.
    if (!request || !m_open || faults.readStatus != 0) {
        reply(Command::ReadFile, faults.readStatus ? faults.readStatus : Refused);
        return;
    }
    const quint64 size = m_open->size();
    quint64 length = 0;
    // Each read while emptyReads is positive uses up one count and answers with zero data bytes.
    if (faults.emptyReads > 0)
        --faults.emptyReads;
    else if (request->offset < size)
        length = std::min<quint64>({request->length, size - request->offset, MaxReadBlock});

    // Header, offset, length and data in one reused buffer: no allocation per request.
    const size_t total = 16 + size_t(length);
    if (m_replyBuffer.size() < total)
        m_replyBuffer.resize(total);
    char *out = m_replyBuffer.data();
    proto::MessageHeader header;
    header.command = quint16(Command::ReadFile);
    header.length = quint32(8 + length);
    header.encodeInto(out, m_order);
    proto::writeU32(out + 8, request->offset, m_order);
    proto::writeU32(out + 12, quint32(length), m_order);
    if (length > 0)
        m_open->read(request->offset, std::span<std::byte>(reinterpret_cast<std::byte *>(out + 16), size_t(length)));

    qint64 send = qint64(total);
    bool cut = false;
    // A negative dropAfterBytes means off. With a limit of 1000, 900 bytes already sent and a
    // 200-byte block, send is 16 + 100, and the connection closes after those 100 data bytes.
    if (faults.dropAfterBytes >= 0 && m_fileBytes + qint64(length) > faults.dropAfterBytes) {
        // The connection breaks in the middle of this block: send the bytes up to the limit, then close.
        send = 16 + (faults.dropAfterBytes - m_fileBytes);
        cut = true;
        // Without dropEveryTime the limit fires once. The fault belongs to the DVR, so it is
        // switched off for every later connection of that DVR.
        if (!faults.dropEveryTime)
            faults.dropAfterBytes = -1;
    }
    // Only data bytes actually sent count, both for this connection and in the DVR's total.
    m_fileBytes += send - 16;
    m_dvr.countFileBytes(send - 16);
    output(out, send, cut);
}

void DvrConnection::onClose()
{
    // Releasing the open recording makes later reads Refused until another open.
    m_open.reset();
    m_openName.clear();
    reply(Command::CloseTransfer, 0);
}

void DvrConnection::onLog(Command command, const QByteArray &payload)
{
    const Faults &faults = m_dvr.faults();
    const auto request = proto::LogRequest::decode(payload, m_order);
    // A logStatus fault is sent first. A malformed request, or a DVR without the logs capability,
    // gets Refused.
    if (faults.logStatus != 0 || !request || !(m_dvr.config().capabilities & proto::DvrLoginInfo::CapabilityLogs)) {
        reply(command, faults.logStatus ? faults.logStatus : Refused);
        return;
    }
    const LogRing &ring = command == Command::SystemLog ? m_dvr.systemLog() : m_dvr.eventLog();
    proto::LogPageReply r;
    r.firstUnit = request->firstUnit;
    r.units = request->units;
    // A non-zero claimLogTotal replaces the ring's own reported total.
    r.total = faults.claimLogTotal != 0 ? faults.claimLogTotal : ring.reportedTotal();
    if (request->units != 0) {
        const quint64 capacity = ring.capacity();
        // Unit u starts at entry u times LogEntriesPerUnit, and one reply serves at most
        // MaxLogUnits units.
        const quint64 first = quint64(request->firstUnit) * proto::sizes::LogEntriesPerUnit;
        quint64 n = quint64(std::min(request->units, MaxLogUnits)) * proto::sizes::LogEntriesPerUnit;
        if (!ring.wrapped()) // only what was written; a wrapped ring is full
            n = first < ring.written() ? std::min<quint64>(n, ring.written() - first) : 0;
        r.entries.reserve(qsizetype(n));
        for (quint64 k = 0; k < n; ++k) {
            // Slots are taken modulo the capacity, so a wrapped ring is read around its end. An
            // entry without a valid time leaves the date fields at their defaults.
            const LogEntryData e = ring.entryAtSlot(quint32((first + k) % capacity));
            proto::DvrLogEntry w;
            w.code = e.code;
            w.value = e.value;
            if (e.time.isValid()) {
                const QDate d = e.time.date();
                const QTime t = e.time.time();
                w.year = quint16(d.year());
                w.month = quint8(d.month());
                w.day = quint8(d.day());
                w.hour = quint8(t.hour());
                w.minute = quint8(t.minute());
                w.second = quint8(t.second());
            }
            // Bit 7 of byte 16 is the wrap mark; in the little-endian layout that byte holds the
            // low bits of the milliseconds, so this DVR keeps that bit clear in its time stamps.
            w.msec = m_order == Order::Little ? quint16(e.msec & ~0x80u) : e.msec;
            w.text = e.text;
            r.entries.append(std::move(w));
        }
        // The wrap mark is set only when the ring has wrapped and this reply carries entries.
        r.wrappedMark = ring.wrapped() && !r.entries.isEmpty();
    }
    if (faults.claimLogUnits != 0 && request->units != 0)
        r.units = faults.claimLogUnits; // announced, not carried
    reply(command, 0, r.encode(m_order));
}

// Does nothing once the connection is closing. Otherwise it logs the session out and sends the
// given command and status, closing after it.
void DvrConnection::endSession(quint16 command, quint16 status)
{
    if (m_closing)
        return;
    m_loggedIn = false;
    reply(Command(command), status, {}, true);
}

// Immediate teardown: queued output is discarded, the socket is aborted, and no reply is sent.
void DvrConnection::drop()
{
    m_closing = true;
    m_loggedIn = false;
    m_writer.clear();
    m_socket->abort();
    // abort() emits disconnected only from a connected state; make sure the owner hears of it.
    QMetaObject::invokeMethod(this, &DvrConnection::finish, Qt::QueuedConnection);
}

// m_finished makes closed fire once, even when the disconnected signal and the queued call from
// drop both arrive.
void DvrConnection::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_loggedIn = false;
    m_open.reset();
    Q_EMIT closed();
    deleteLater();
}

// The header is encoded in the current m_order, so before login this is the framing the login
// reply uses.
void DvrConnection::reply(Command command, quint16 status, QByteArrayView payload, bool closeAfter)
{
    // Small replies: header and payload in one buffer so they leave in one write.
    const qsizetype total = proto::sizes::Header + payload.size();
    if (m_replyBuffer.size() < size_t(total))
        m_replyBuffer.resize(size_t(total));
    proto::MessageHeader header;
    header.command = quint16(command);
    header.status = status;
    header.length = quint32(payload.size());
    header.encodeInto(m_replyBuffer.data(), m_order);
    if (!payload.isEmpty())
        std::memcpy(m_replyBuffer.data() + proto::sizes::Header, payload.data(), size_t(payload.size()));
    output(m_replyBuffer.data(), total, closeAfter);
}

void DvrConnection::output(const char *data, qint64 size, bool closeAfter)
{
    // While closing, every further reply is discarded here, so nothing follows a cut read or an
    // end-session message.
    if (!m_closing)
        m_writer.write(data, size, closeAfter);
}

// Setting m_closing stops readRequests and output(). The logged-in state is cleared before the
// socket is closed.
void DvrConnection::closeWhenSent()
{
    m_closing = true;
    m_loggedIn = false;
    m_socket->disconnectFromHost(); // sends what Qt still holds, then closes
}

} // namespace kestrel::sim
