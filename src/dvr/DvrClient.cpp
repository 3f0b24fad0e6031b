/*
 * Drives one TCP connection to a DVR. The steps are connectTo, connected, a login request, the
 * login reply, then requests sent by the owner. Incoming bytes go through the reassembler into
 * dispatch, which passes each message to a handler. The handler updates the login, liveness,
 * file-list, transfer or log state and emits dvrEvent. Replies are matched against m_pending,
 * whose per-request deadlines drive one reply timer; an overdue reply drops the connection.
 * teardown bumps m_generation, and raise reports whether a listener destroyed or reconnected the
 * client. Every handler returns that result, so no caller touches stale state after an event.
 */
#include "dvr/DvrClient.h"

#include "dvr/protocol/FileMessages.h"
#include "dvr/protocol/LivenessBlocks.h"
#include "dvr/protocol/LogMessages.h"
#include "dvr/protocol/LoginRequest.h"
#include "dvr/protocol/MessageHeader.h"

#include <QTcpSocket>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>

namespace kestrel::dvr {

using namespace protocol;

namespace {

/// Commands whose requests the DVR answers with a reply of the same code. The login has the
/// connect timeout; keep-alive, logout and close are not answered (or only matter when refused).
bool expectsReply(Command command)
{
    // CloseTransfer is missing here, so its reply is never matched against a pending request;
    // onTransferReply handles it directly.
    switch (command) {
    case Command::Information:
    case Command::Setup:
    case Command::Status:
    case Command::RefreshLogin:
    case Command::FileCount:
    case Command::FilePage:
    case Command::OpenFile:
    case Command::ReadFile:
    case Command::SystemLog:
    case Command::EventLog:
        return true;
    default:
        return false;
    }
}

/// TCP keep-alive with short probes, and a bound on unacknowledged data: a DVR that vanished
/// without closing is noticed in about a minute even while nothing is asked of it.
void tuneKeepAlive(QTcpSocket &socket, std::chrono::milliseconds replyTimeout)
{
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    const auto fd = static_cast<int>(socket.socketDescriptor());
    if (fd < 0)
        return;
    // 30 s idle plus three probes 10 s apart: a silent peer is declared dead after about 60 s.
    const int idle = 30;
    const int interval = 10;
    const int probes = 3;
    // In milliseconds, kept between 1 ms and one hour; a value of 0 would leave the system default
    // in force.
    const auto userTimeout = static_cast<unsigned>(std::clamp<std::int64_t>(replyTimeout.count(), 1, 3600000));
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
}

int registerTypes()
{
    qRegisterMetaType<kestrel::dvr::DvrEvent>();
    qRegisterMetaType<kestrel::dvr::DvrClient::State>();
    return 0;
}

} // namespace

DvrClient::DvrClient(int controlId, const core::EngineIntervals &intervals, QObject *parent)
    : QObject(parent)
    , m_controlId(controlId)
    , m_intervals(intervals)
{
    // A function-local static, so the types are registered once per process however many clients
    // are built.
    static const int registered = registerTypes();
    Q_UNUSED(registered);
    m_keepAlive.setInterval(m_intervals.keepAlive);
    connect(&m_keepAlive, &QTimer::timeout, this, [this] { send(Command::KeepAlive); });
    m_connectTimer.setSingleShot(true);
    m_connectTimer.setInterval(m_intervals.connectTimeout);
    connect(&m_connectTimer, &QTimer::timeout, this, &DvrClient::onConnectTimeout);
    m_replyTimer.setSingleShot(true);
    connect(&m_replyTimer, &QTimer::timeout, this, &DvrClient::onReplyTimeout);
    // What a reply may announce before anything is sized by it (see docs/dvr-limits.md).
    m_reassembler.setOtherLimit(sizes::MaxOtherReply);
    m_reassembler.setCommandLimit(static_cast<std::uint16_t>(Command::FilePage), sizes::MaxFilePageReply);
    m_reassembler.setCommandLimit(static_cast<std::uint16_t>(Command::SystemLog), sizes::MaxLogReply);
    m_reassembler.setCommandLimit(static_cast<std::uint16_t>(Command::EventLog), sizes::MaxLogReply);
    // The extra 8 bytes come on top of the data, so a read reply may carry no data until readBlock
    // raises this limit.
    m_reassembler.setCommandLimit(static_cast<std::uint16_t>(Command::ReadFile), 8);
}

DvrClient::~DvrClient()
{
    teardown(true);
}

bool DvrClient::connectTo(std::uint32_t ipv4, std::uint16_t port, const QByteArray &loginId, const QByteArray &password)
{
    return connectTo(QHostAddress(ipv4), port, loginId, password);
}

bool DvrClient::connectTo(
    const QHostAddress &address, std::uint16_t port, const QByteArray &loginId, const QByteArray &password)
{
    // An unusable login is refused before teardown, so the current connection survives a bad call.
    if (!LoginRequest { loginId, password }.isValid())
        return false;
    // Any previous connection is closed first, with a logout sent to its DVR.
    teardown(true);
    m_address = address;
    m_port = port;
    m_loginId = loginId;
    m_password = password;
    // Every connection starts big-endian until its login reply decides, and the read limit drops
    // back to its starting size.
    m_order = ByteOrder::Big;
    m_reassembler.reset();
    m_reassembler.setByteOrder(ByteOrder::Big);
    m_reassembler.setCommandLimit(static_cast<std::uint16_t>(Command::ReadFile), 8);

    auto *socket = new QTcpSocket(this);
    m_socket = socket;
    connect(socket, &QTcpSocket::connected, this, &DvrClient::onConnected);
    connect(socket, &QTcpSocket::readyRead, this, &DvrClient::onReadyRead);
    connect(socket, &QTcpSocket::errorOccurred, this, &DvrClient::onSocketError);
    connect(socket, &QTcpSocket::disconnected, this, &DvrClient::connectionLost);
    setState(State::Connecting);
    // The connect timer covers both the TCP connect and the login; storeLogin or a refusal stops
    // it.
    m_connectTimer.start();
    socket->connectToHost(address, port);
    return true;
}

void DvrClient::disconnectFromDvr()
{
    teardown(true);
    setState(State::Disconnected);
}

void DvrClient::teardown(bool tellDvr)
{
    m_keepAlive.stop();
    m_connectTimer.stop();
    m_replyTimer.stop();
    m_pending.clear();
    // Bumping the generation tells code that runs mid-emit that this connection is gone.
    ++m_generation;
    m_reporting = false;
    if (m_socket) {
        QTcpSocket *socket = m_socket;
        m_socket = nullptr;
        // Cut the signals first, so closing the socket cannot re-enter this object.
        socket->disconnect(this);
        if (tellDvr && socket->state() == QAbstractSocket::ConnectedState) {
            // The logout is not answered, so nothing is added to m_pending.
            socket->write(encodeMessage(Command::Logout, {}, m_order));
            socket->flush();
        }
        if (socket->state() == QAbstractSocket::ConnectedState)
            socket->disconnectFromHost();
        else
            socket->abort();
        // Stays a child until the event loop deletes it: this may run inside its own notification.
        socket->deleteLater();
    }
    m_login.reset();
    m_fileList.reset();
    m_transferOpen = false;
    m_statusAfterSetup = false;
    m_reassembler.reset();
}

void DvrClient::setState(State state)
{
    // Listeners see only real changes.
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

bool DvrClient::send(Command command, const QByteArray &payload)
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return false;
    // Outside a session only the login goes out (the logout is written by teardown): after the
    // DVR ends the session, or refuses the login, nothing else may reach it, whoever asks.
    if (command != Command::Login && !isLoggedIn())
        return false;
    const QByteArray message = encodeMessage(command, payload, m_order);
    // A short write counts as failure, and no reply is expected for it.
    if (m_socket->write(message) != message.size())
        return false;
    // Hand the request to the kernel now rather than on the next event-loop turn: a transfer has
    // one request outstanding, so this wait would add to every block.
    m_socket->flush();
    if (expectsReply(command))
        expectReply(command);
    return true;
}

void DvrClient::expectReply(Command command)
{
    // replyTimeout is the same for every request, so the front of the queue always holds the
    // earliest deadline.
    m_pending.push_back({ command, std::chrono::steady_clock::now() + m_intervals.replyTimeout });
    if (!m_replyTimer.isActive())
        armReplyTimer();
}

// The first pending request of that command is taken even if it is not at the front. The timer is
// re-armed only when the front request goes, since only that one sets the timer.
bool DvrClient::takeExpected(Command command)
{
    const auto it = std::find_if(
        m_pending.begin(), m_pending.end(), [command](const PendingRequest &p) { return p.command == command; });
    if (it == m_pending.end())
        return false;
    const bool front = it == m_pending.begin();
    m_pending.erase(it);
    if (front)
        armReplyTimer();
    return true;
}

void DvrClient::armReplyTimer()
{
    if (m_pending.empty()) {
        m_replyTimer.stop();
        return;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        m_pending.front().deadline - std::chrono::steady_clock::now());
    // The extra millisecond makes the timer fire after the deadline rather than just before it.
    // For example, 250.4 ms left truncates to 250, so the timer runs 251 ms; an overdue front
    // gives 0.
    m_replyTimer.start(std::max(std::chrono::milliseconds(0), left + std::chrono::milliseconds(1)));
}

void DvrClient::onReplyTimeout()
{
    if (m_pending.empty() || !m_socket)
        return;
    // A timer that fires early only re-arms.
    if (m_pending.front().deadline > std::chrono::steady_clock::now()) {
        armReplyTimer();
        return;
    }
    // The DVR let a request go unanswered past its deadline: whatever it still sends (a stall, a
    // half reply, a flood of messages nobody asked for) the connection is of no use any more.
    dropAsLost();
}

void DvrClient::dropAsLost()
{
    // Read before teardown clears it; a client that never reported stays silent.
    const bool report = m_reporting;
    teardown(false);
    setState(State::Disconnected);
    if (report)
        raise(EventClass::Connection, code::None, 0, 0, detail::Disconnected);
}

bool DvrClient::raise(DvrEvent event)
{
    event.controlId = m_controlId;
    const auto generation = m_generation;
    QPointer<DvrClient> self(this);
    Q_EMIT dvrEvent(event);
    // False if a listener deleted this client, or tore down or replaced its connection, during the
    // emit.
    return self && generation == m_generation;
}

bool DvrClient::raise(EventClass c, std::uint16_t code, std::uint16_t p1, std::uint16_t p2, std::int64_t detail)
{
    DvrEvent e;
    e.eventClass = c;
    e.code = code;
    e.param1 = p1;
    e.param2 = p2;
    e.detail = detail;
    return raise(std::move(e));
}

void DvrClient::onConnected()
{
    // A socket replaced before this notification ran is ignored.
    if (!m_socket)
        return;
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    tuneKeepAlive(*m_socket, m_intervals.replyTimeout);
    m_order = ByteOrder::Big;
    m_reassembler.setByteOrder(ByteOrder::Big);
    // From here on a lost connection is reported as Disconnected; before this point a failure is
    // reported as ConnectFailed.
    m_reporting = true;
    setState(State::LoggingIn);
    send(Command::Login, LoginRequest { m_loginId, m_password }.encode());
}

void DvrClient::onSocketError()
{
    // A failure during connect is reported as ConnectFailed; any later error is handled as a lost
    // connection.
    if (m_state == State::Connecting) {
        teardown(false);
        setState(State::Disconnected);
        raise(EventClass::Connection, code::None, 0, 0, detail::ConnectFailed);
        return;
    }
    connectionLost();
}

void DvrClient::onConnectTimeout()
{
    if (m_state != State::Connecting && m_state != State::LoggingIn)
        return;
    teardown(false);
    setState(State::Disconnected);
    raise(EventClass::Connection, code::None, 0, 0, detail::ConnectFailed);
}

void DvrClient::connectionLost()
{
    if (!m_socket)
        return;
    // Replies that arrived before the close still count.
    const auto generation = m_generation;
    QPointer<DvrClient> self(this);
    onReadyRead();
    if (!self || generation != m_generation || !m_socket)
        return;
    const bool report = m_reporting;
    teardown(false);
    setState(State::Disconnected);
    if (report)
        raise(EventClass::Connection, code::None, 0, 0, detail::Disconnected);
}

void DvrClient::onReadyRead()
{
    const auto generation = m_generation;
    // Buffered messages are dispatched before any more bytes are read, and the loop ends as soon
    // as the generation changes.
    while (m_socket && generation == m_generation) {
        if (auto message = m_reassembler.takeMessage()) {
            if (!dispatch(*message))
                return; // destroyed or replaced meanwhile: touch nothing
            continue;
        }
        if (m_reassembler.failed()) {
            // A length no DVR sends: the stream cannot be trusted, end it as a closed connection.
            dropAsLost();
            return;
        }
        const qint64 available = m_socket->bytesAvailable();
        if (available <= 0)
            return;
        if (!m_reporting) {
            m_socket->readAll(); // after a refusal or the end of the session nothing more is reported
            return;
        }
        // Zero or fewer bytes taken in means nothing more can be done until the next readyRead.
        if (m_reassembler.readFrom(*m_socket) <= 0)
            return;
    }
}

bool DvrClient::dispatch(Message &message)
{
    const auto command = static_cast<Command>(message.header.command);
    // A reply that answers nothing asked is dropped: it could otherwise stand in for the answer
    // to a later request, or keep a fetch going that nobody runs.
    if (expectsReply(command) && !takeExpected(command))
        return true;
    switch (command) {
    case Command::Login:
        // Only as the answer to this connection's login request: later it could change the byte
        // order in mid-stream or stand in for a refresh.
        if (m_state != State::LoggingIn)
            return true;
        return onLoginReply(message);
    case Command::EndSession:
    case Command::Logout:
        return onEndSession(message);
    case Command::RefreshLogin:
        // Taken above only when this client asked for a refresh; and never before the login.
        if (m_state != State::LoggedIn || message.header.status != status::Ok)
            return true;
        storeLogin(message.payload, false);
        // The two channel masks of the refreshed login go out as param1 and param2.
        return raise(EventClass::Session, code::LoggedIn, m_login->channelMask284, m_login->channelMask286, 0);
    case Command::Information:
    case Command::Setup:
    case Command::Status:
        return onLivenessReply(message);
    case Command::FileCount:
    case Command::FilePage:
        return onFileReply(message);
    case Command::OpenFile:
    case Command::ReadFile:
    case Command::CloseTransfer:
        return onTransferReply(message);
    case Command::SystemLog:
        return onLogReply(message, LogKind::System);
    case Command::EventLog:
        return onLogReply(message, LogKind::Event);
    case Command::KeepAlive:
        break;
    }
    return true; // unknown codes are consumed and ignored
}

void DvrClient::storeLogin(const QByteArray &payload, bool decidesOrder)
{
    m_login = DvrLoginInfo::decode(payload);
    // The login reply decides the byte order for the whole connection; a refresh cannot change it.
    if (decidesOrder) {
        m_order = m_login->byteOrder();
        m_reassembler.setByteOrder(m_order);
    }
    // Logged in: the connect timer stops and keep-alives begin.
    m_connectTimer.stop();
    m_keepAlive.start();
    setState(State::LoggedIn);
}

bool DvrClient::onLoginReply(const Message &message)
{
    const auto st = message.header.status;
    if (st == status::Ok) {
        storeLogin(message.payload, true);
        return raise(EventClass::Connection, code::LoggedIn, 0, 0, detail::LoginOk);
    }
    // Any other failing status is ignored. The client stays in LoggingIn until the connect timer
    // reports ConnectFailed.
    if (st != status::WrongPassword && st != status::NotAuthorized)
        return true;
    m_connectTimer.stop();
    m_keepAlive.stop();
    m_login.reset();
    setState(State::NotLoggedIn);
    // A refusal is reported once, and then reporting is switched off.
    if (!m_reporting)
        return true;
    m_reporting = false;
    return raise(EventClass::Connection, code::None, 0, 0,
        st == status::WrongPassword ? detail::WrongPassword : detail::NotAuthorized);
}

bool DvrClient::onEndSession(const Message &message)
{
    m_connectTimer.stop();
    m_keepAlive.stop();
    // Nothing more will be answered on this connection; the owner decides what follows.
    m_pending.clear();
    m_replyTimer.stop();
    m_login.reset();
    m_transferOpen = false;
    setState(State::NotLoggedIn);
    const auto st = message.header.status;
    // Only TooManyUsers and SessionEnded are reported; any other status ends the session silently.
    if ((st != status::TooManyUsers && st != status::SessionEnded) || !m_reporting)
        return true;
    m_reporting = false;
    if (st == status::TooManyUsers)
        return raise(EventClass::Connection, code::None, 0, 0, detail::TooManyUsers);
    return raise(EventClass::Session, code::None, 0, 0, detail::Disconnected);
}

bool DvrClient::onLivenessReply(const Message &message)
{
    const auto command = static_cast<Command>(message.header.command);
    if (message.header.status != status::Ok)
        return raise(EventClass::Data, code::None, 0, 0, detail::NotAuthorized);
    if (!m_login)
        return true;
    // Information leads to Setup, which uses the value stored by requestInfo, and Setup leads to
    // Status. A status that ends this chain has param2 set to 1; one from requestStatus alone has
    // 0.
    if (command == Command::Information) {
        auto block = liveness::decodeInformation(message.payload, *m_login);
        if (!block)
            return true; // wrong check value: dropped, no follow-up
        m_information = *block;
        send(Command::Setup, liveness::encodeSetupRequest(m_setupValue, m_order));
        return true;
    }
    if (command == Command::Setup) {
        auto block = liveness::decodeSetup(message.payload, *m_login);
        if (!block)
            return true;
        m_setup = *block;
        m_statusAfterSetup = true;
        send(Command::Status);
        return true;
    }
    auto block = liveness::decodeStatus(message.payload, m_order);
    if (!block)
        return raise(EventClass::Data, code::None, 0, 0, detail::EmptyStatus);
    m_status = *block;
    DvrEvent e;
    e.eventClass = EventClass::Data;
    e.code = code::StatusStored;
    e.param2 = m_statusAfterSetup ? 1 : 0;
    e.data = m_status;
    m_statusAfterSetup = false;
    return raise(std::move(e));
}

bool DvrClient::onFileReply(const Message &message)
{
    FilePageRequest next;
    FileListFetch::Step step;
    if (static_cast<Command>(message.header.command) == Command::FileCount) {
        if (message.header.status != status::Ok)
            return raise(EventClass::FileList, code::None, 0, 0, detail::NotAuthorized);
        const auto count = FileCountReply::decode(message.payload, m_order);
        // An unreadable count is passed on as 0.
        step = m_fileList.onCount(count ? count->count : 0, &next);
    } else {
        // A refused or unreadable page brings nothing and so ends the list with what arrived.
        std::optional<FilePageReply> page;
        if (message.header.status == status::Ok)
            page = FilePageReply::decode(message.payload, m_order);
        // A refused or unreadable page is passed on as an empty page, which ends the list.
        step = m_fileList.onPage(page ? *page : FilePageReply {}, &next);
    }
    switch (step) {
    case FileListFetch::Step::Nothing:
        return true;
    case FileListFetch::Step::RequestPage:
        send(Command::FilePage, next.encode(m_order));
        return true;
    case FileListFetch::Step::NoFiles:
        return raise(EventClass::FileList, code::None, 0, 0, detail::NoFiles);
    case FileListFetch::Step::Complete:
        return raise(EventClass::FileList, code::ListComplete, 0, 0, 0);
    }
    return true;
}

bool DvrClient::onTransferReply(Message &message)
{
    const auto command = static_cast<Command>(message.header.command);
    const bool ok = message.header.status == status::Ok;
    if (command == Command::OpenFile) {
        const auto reply = ok ? OpenFileReply::decode(message.payload) : std::nullopt;
        if (!reply)
            return raise(EventClass::Transfer, code::None, 0, 0, detail::OpenRefused);
        m_transferOpen = true;
        // The event's detail carries the file size from the open reply.
        return raise(EventClass::Transfer, code::FileOpen, 0, 0, reply->size);
    }
    if (command == Command::ReadFile) {
        auto reply = ok ? ReadReply::decode(std::move(message.payload), m_order) : std::nullopt;
        if (!reply)
            return raise(EventClass::Transfer, code::None, 0, 0, detail::ReadRefused);
        DvrEvent e;
        e.eventClass = EventClass::Transfer;
        e.code = code::DataArrived;
        // The event's detail carries the number of bytes, and offset where they belong in the
        // file.
        e.detail = reply->data.size();
        e.offset = reply->offset;
        e.data = std::move(reply->data);
        return raise(std::move(e));
    }
    // Only a refused close is reported: as Transfer when a file was open, otherwise as FileList.
    if (ok)
        return true;
    return raise(m_transferOpen ? EventClass::Transfer : EventClass::FileList, code::None, 0, 0, detail::CloseRefused);
}

bool DvrClient::onLogReply(const Message &message, LogKind kind)
{
    const auto reply
        = message.header.status == status::Ok ? LogPageReply::decode(message.payload, m_order) : std::nullopt;
    if (!reply)
        return raise(EventClass::Data, code::None, 0, 0, detail::LogRefused);
    LogPaging &paging = kind == LogKind::System ? m_systemLog : m_eventLog;
    auto outcome = paging.onReply(*reply);
    switch (outcome.kind) {
    case LogPaging::Outcome::Ignore:
        return true;
    case LogPaging::Outcome::FollowUp:
        send(kind == LogKind::System ? Command::SystemLog : Command::EventLog, outcome.followUp.encode(m_order));
        return true;
    case LogPaging::Outcome::Page:
        break;
    }
    DvrEvent e;
    e.eventClass = EventClass::Data;
    e.code = code::LogPage;
    e.param1 = paging.state().pageNumber;
    e.param2 = paging.state().pageCount;
    e.logState = paging.state();
    e.logKind = kind;
    e.logEntries = std::move(outcome.entries);
    return raise(std::move(e));
}

const DvrLoginInfo *DvrClient::loginInfo() const
{
    // Null outside LoggedIn, even while a decoded login is still held.
    return isLoggedIn() && m_login ? &*m_login : nullptr;
}

bool DvrClient::requestInfo(std::uint32_t value)
{
    if (!isLoggedIn() || !m_login->hasCapability(DvrLoginInfo::CapabilityLiveness))
        return false;
    // Kept for the Setup request that follows the Information reply.
    m_setupValue = value;
    return send(Command::Information);
}

bool DvrClient::requestStatus()
{
    if (!isLoggedIn() || !m_login->hasCapability(DvrLoginInfo::CapabilityLiveness))
        return false;
    return send(Command::Status);
}

bool DvrClient::refreshLoginInfo()
{
    return isLoggedIn() && send(Command::RefreshLogin);
}

bool DvrClient::requestFileList()
{
    if (!isLoggedIn())
        return false;
    // Cleared first, so fileList() stays null until the new list is complete.
    m_fileList.reset();
    return send(Command::FileCount);
}

const QList<DvrFileRecord> *DvrClient::fileList() const
{
    return m_fileList.isComplete() ? &m_fileList.records() : nullptr;
}

bool DvrClient::openFile(const QByteArray &name)
{
    if (!isLoggedIn())
        return false;
    // Reads are refused until this open is answered OK.
    m_transferOpen = false;
    return send(Command::OpenFile, OpenFileRequest { name }.encode());
}

bool DvrClient::readBlock(std::uint32_t offset, std::uint32_t length)
{
    // A zero length succeeds without sending anything; a length above MaxReadBlock is refused.
    if (!isLoggedIn() || !m_transferOpen || length > sizes::MaxReadBlock)
        return false;
    if (length == 0)
        return true;
    // A data reply may carry the largest block asked for on this connection, and no more.
    const auto limit = m_reassembler.limitFor(static_cast<std::uint16_t>(Command::ReadFile));
    // The limit only grows on a connection: reading 4096 bytes raises it to 4104, and a later
    // 1024-byte read leaves it at 4104.
    if (length + 8u > limit)
        m_reassembler.setCommandLimit(static_cast<std::uint16_t>(Command::ReadFile), length + 8u);
    return send(Command::ReadFile, ReadRequest { offset, length }.encode(m_order));
}

void DvrClient::requestNextBlock(std::uint32_t offset, std::uint32_t length)
{
    // Runs on this object's thread; dropped if the client is destroyed before it runs.
    QMetaObject::invokeMethod(
        this,
        [this, offset, length] {
            // Any refusal, including one because the client is not logged in, is reported as
            // ReadRefused.
            if (!readBlock(offset, length))
                raise(EventClass::Transfer, code::None, 0, 0, detail::ReadRefused);
        },
        Qt::QueuedConnection);
}

bool DvrClient::closeTransfer()
{
    // Not checked here; send refuses it outside a session.
    return send(Command::CloseTransfer);
}

bool DvrClient::requestLog(LogKind kind, int mode)
{
    if (!isLoggedIn() || !m_login->hasCapability(DvrLoginInfo::CapabilityLogs))
        return false;
    LogPaging &paging = kind == LogKind::System ? m_systemLog : m_eventLog;
    // The paging object of that log builds the request for the given mode.
    return send(kind == LogKind::System ? Command::SystemLog : Command::EventLog, paging.request(mode).encode(m_order));
}

bool DvrClient::requestSystemLog(int mode)
{
    return requestLog(LogKind::System, mode);
}

bool DvrClient::requestEventLog(int mode)
{
    return requestLog(LogKind::Event, mode);
}

const LogPageState &DvrClient::logState(LogKind kind) const
{
    return kind == LogKind::System ? m_systemLog.state() : m_eventLog.state();
}

} // namespace kestrel::dvr
