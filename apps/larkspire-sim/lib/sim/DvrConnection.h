#pragma once

#include "dvr/protocol/ByteOrder.h"
#include "dvr/protocol/Command.h"
#include "dvr/protocol/MessageReassembler.h"
#include "sim/ReplyWriter.h"

#include <QJsonObject>
#include <QObject>

#include <memory>
#include <vector>

class QTcpSocket;

namespace kestrel::files {
class SyntheticRecording;
}

namespace kestrel::sim {

class SimulatedDvr;

/// The DVR side of one client connection: takes requests from the stream, answers them as the
/// DVR would, and shows the DVR's faults. Owned by its SimulatedDvr; deletes itself (deleteLater)
/// when the socket closes. Simulator thread only.
///
/// Replies are built in one reused buffer (the file data of a read reply generated straight into
/// it) and handed to a ReplyWriter, which shows the transport faults.
class DvrConnection final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DvrConnection)

public:
    DvrConnection(SimulatedDvr &dvr, QTcpSocket *socket, int number);
    ~DvrConnection() override;

    int number() const { return m_number; }
    bool loggedIn() const { return m_loggedIn; }
    bool isFinished() const { return m_finished; }
    /// Sends the unsolicited end-of-session message and closes the connection once it is out.
    void endSession(quint16 command, quint16 status);
    /// Closes the connection now, dropping anything not yet sent.
    void drop();

Q_SIGNALS:
    void closed();

private:
    using Order = dvr::protocol::ByteOrder;
    using Command = dvr::protocol::Command;

    void readRequests();
    void handle(const dvr::protocol::Message &message);
    void record(const dvr::protocol::Message &message, QJsonObject fields);

    void onLogin(const QByteArray &payload);
    void onInformation();
    void onSetup();
    void onStatus();
    void onFileCount();
    void onFilePage(const QByteArray &payload);
    void onOpen(const QByteArray &payload);
    void onRead(const QByteArray &payload);
    void onClose();
    void onLog(Command command, const QByteArray &payload);

    /// Header plus payload, header length in the connection's current byte order.
    void reply(Command command, quint16 status, QByteArrayView payload = {}, bool closeAfter = false);
    void output(const char *data, qint64 size, bool closeAfter);
    void closeWhenSent();
    bool congested() const;
    void finish();

    SimulatedDvr &m_dvr;
    QTcpSocket *m_socket;
    int m_number;
    dvr::protocol::MessageReassembler m_in;
    Order m_order = Order::Big;
    bool m_loggedIn = false;
    bool m_closing = false;
    bool m_finished = false;
    std::shared_ptr<const files::SyntheticRecording> m_open;
    QByteArray m_openName;
    qint64 m_fileBytes = 0;            ///< file data sent on this connection
    std::vector<char> m_replyBuffer;   ///< read replies are built here; grows to the largest block, never shrinks
    ReplyWriter m_writer;
};

} // namespace kestrel::sim
