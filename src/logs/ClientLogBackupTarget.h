#pragma once

#include "logs/LogBackupTarget.h"
#include "store/Records.h"

namespace kestrel::logs {

/// A log backup target over a bare DVR connection and its DVR record: for the command line and
/// tests, where no backup session exists. The connection and its login are the caller's.
class ClientLogBackupTarget final : public LogBackupTarget
{
public:
    ClientLogBackupTarget(dvr::DvrClient &client, store::DvrRow record);

    int dvrKey() const override { return m_record.index; }
    /// The MAC6 of the DVR since its first login (kept across a lost connection, as a session
    /// keeps it); empty before.
    QString mac6() const override;
    QString dvrName() const override { return m_record.name; }
    QString dvrAddress() const override { return m_record.ip; }
    bool isLoggedIn() const override;
    dvr::DvrClient &client() override { return m_client; }
    /// DVR_CONFIG bit 2.
    bool manualLogBackup() const override;

    const store::DvrRow &record() const { return m_record; }

private:
    dvr::DvrClient &m_client;
    store::DvrRow m_record;
    mutable QString m_mac6;
};

} // namespace kestrel::logs
