#pragma once

#include "core/EngineIntervals.h"
#include "dvr/DvrEvent.h"
#include "dvr/FileListFetch.h"
#include "dvr/LogPaging.h"
#include "dvr/protocol/ByteOrder.h"
#include "dvr/protocol/Command.h"
#include "dvr/protocol/DvrLoginInfo.h"
#include "dvr/protocol/MessageReassembler.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

class QTcpSocket;

namespace kestrel::dvr {

/// One TCP connection to one DVR: logs in, keeps the session alive, fetches the file list,
/// transfers files block by block and pages through the DVR's logs. Every outcome is reported
/// through the one dvrEvent() signal.
///
/// Every request that the DVR answers has a deadline (EngineIntervals::replyTimeout): a DVR that
/// stalls, sends half a reply or floods the connection with messages nobody asked for is treated
/// as a lost connection once the oldest unanswered request is past it. Replies of those commands
/// that answer no request are dropped. TCP keep-alive is on, so a silent peer is noticed even
/// with nothing outstanding.
///
/// Lives on the engine thread and uses its socket only there. The one entry that other threads
/// may call is requestNextBlock(), which carries the request over to this object's thread.
/// Owners that react to an event by destroying the client must use deleteLater(): events are
/// raised from inside the socket's notifications.
class DvrClient final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DvrClient)

public:
    enum class State {
        Disconnected, ///< no connection (never connected, dropped by the owner, or lost)
        Connecting, ///< TCP connection under way
        LoggingIn, ///< connected, login request sent
        LoggedIn,
        NotLoggedIn, ///< connected, but the login was refused or the DVR ended the session
    };
    Q_ENUM(State)

    /// `controlId` is handed back in every event so that one owner can tell its clients apart.
    explicit DvrClient(int controlId, const core::EngineIntervals &intervals = {}, QObject *parent = nullptr);
    ~DvrClient() override;

    int controlId() const { return m_controlId; }
    State state() const { return m_state; }
    bool isLoggedIn() const { return m_state == State::LoggedIn; }
    /// Byte order of the current connection.
    protocol::ByteOrder byteOrder() const { return m_order; }

    /// Drops any current connection (silently) and connects anew. Login ID and password are
    /// ASCII of at most 8 bytes each; returns false, and does nothing, when they are longer.
    bool connectTo(
        const QHostAddress &address, std::uint16_t port, const QByteArray &loginId, const QByteArray &password);
    /// The same for an IPv4 address in host byte order.
    bool connectTo(std::uint32_t ipv4, std::uint16_t port, const QByteArray &loginId, const QByteArray &password);
    /// Ends the connection, telling the DVR when it was connected; raises no event. Forgets the
    /// file list and the transfer. Safe to call at any time.
    void disconnectFromDvr();

    /// The DVR's login information while logged in.
    const protocol::DvrLoginInfo *loginInfo() const;

    /// Starts the information → setup → status chain; false when not logged in or the DVR lacks
    /// the capability. `value` is handed on to the setup request.
    bool requestInfo(std::uint32_t value = 0);
    bool requestStatus();
    bool refreshLoginInfo();
    /// The blocks stored by the chain (empty until they arrived).
    QByteArray informationBlock() const { return m_information; }
    QByteArray setupBlock() const { return m_setup; }
    QByteArray statusBlock() const { return m_status; }

    /// Asks for the file list; the event (FileList, ListComplete) or (FileList, 0, NoFiles)
    /// follows. False when not logged in.
    bool requestFileList();
    /// The list once complete, else none. Valid until the next requestFileList() or disconnection.
    const QList<protocol::DvrFileRecord> *fileList() const;
    /// The count the DVR announced for the last list, and whether it was above the client's limit
    /// (FileListFetch::MaxFiles): the list then holds only the first files.
    std::uint32_t fileListAnnounced() const { return m_fileList.announced(); }
    bool fileListExceededLimit() const { return m_fileList.exceededLimit(); }
    /// Requests sent and not answered yet.
    int pendingRequests() const { return static_cast<int>(m_pending.size()); }

    /// Opens a file for transfer by the 16 name bytes of its record.
    bool openFile(const QByteArray &name);
    bool isTransferOpen() const { return m_transferOpen; }
    /// Asks for `length` bytes from `offset` of the open file. True when sent (or when length is
    /// 0); false unless logged in with a transfer open, or when length exceeds MaxReadBlock.
    bool readBlock(std::uint32_t offset, std::uint32_t length);
    /// Thread-safe: carries readBlock() to this object's thread. A request that cannot be sent
    /// there is reported as a refused read, so the caller never waits for nothing.
    void requestNextBlock(std::uint32_t offset, std::uint32_t length);
    /// False, and nothing is sent, when not logged in (after the DVR ended the session nothing
    /// but the logout goes out).
    bool closeTransfer();

    /// Log paging (`mode` as LogMode; other values ask for the last page again). False when not
    /// logged in or the DVR lacks log download.
    bool requestSystemLog(int mode);
    bool requestEventLog(int mode);
    const LogPageState &logState(LogKind kind) const;

Q_SIGNALS:
    /// Every outcome. Raised on this object's thread.
    void dvrEvent(const kestrel::dvr::DvrEvent &event);
    void stateChanged(kestrel::dvr::DvrClient::State state);

private:
    void setState(State state);
    void teardown(bool tellDvr);
    bool send(protocol::Command command, const QByteArray &payload = {});
    void onConnected();
    void onSocketError();
    void onReadyRead();
    void onConnectTimeout();
    void connectionLost();
    /// Ends the connection as one the DVR closed: the loss event, if anything is still reported.
    void dropAsLost();
    /// Notes a request that the DVR answers with `command`.
    void expectReply(protocol::Command command);
    /// Takes the oldest request answered by `command`; false when none is waiting (unsolicited).
    bool takeExpected(protocol::Command command);
    void armReplyTimer();
    void onReplyTimeout();
    /// Raises the event; false when the client was destroyed or the connection replaced meanwhile.
    bool raise(DvrEvent event);
    bool raise(EventClass c, std::uint16_t code, std::uint16_t p1, std::uint16_t p2, std::int64_t detail);
    bool dispatch(protocol::Message &message);
    bool onLoginReply(const protocol::Message &message);
    bool onEndSession(const protocol::Message &message);
    bool onLivenessReply(const protocol::Message &message);
    bool onFileReply(const protocol::Message &message);
    bool onTransferReply(protocol::Message &message);
    bool onLogReply(const protocol::Message &message, LogKind kind);
    bool requestLog(LogKind kind, int mode);
    void storeLogin(const QByteArray &payload, bool decidesOrder);

    const int m_controlId;
    const core::EngineIntervals m_intervals;
    QPointer<QTcpSocket> m_socket;
    std::uint64_t m_generation = 0; ///< bumped whenever the connection is replaced or dropped
    State m_state = State::Disconnected;
    /// False once the DVR's refusal, its end of the session or the loss has been reported: after
    /// that the connection raises nothing more and its input is discarded.
    bool m_reporting = false;
    protocol::ByteOrder m_order = protocol::ByteOrder::Big;
    protocol::MessageReassembler m_reassembler;
    QByteArray m_loginId;
    QByteArray m_password;
    QHostAddress m_address;
    std::uint16_t m_port = 0;
    std::optional<protocol::DvrLoginInfo> m_login;
    QTimer m_keepAlive;
    QTimer m_connectTimer;
    struct PendingRequest
    {
        protocol::Command command;
        std::chrono::steady_clock::time_point deadline;
    };
    /// Requests waiting for their reply, oldest first (so the front has the earliest deadline).
    std::deque<PendingRequest> m_pending;
    QTimer m_replyTimer;

    std::uint32_t m_setupValue = 0;
    bool m_statusAfterSetup = false;
    QByteArray m_information;
    QByteArray m_setup;
    QByteArray m_status;

    FileListFetch m_fileList;
    bool m_transferOpen = false;
    LogPaging m_systemLog { LogKind::System };
    LogPaging m_eventLog { LogKind::Event };
};

} // namespace kestrel::dvr
