/*
 * Adapts a DVR client and its stored record to the log backup target interface: name, address and
 * config come from the record, and login state from the client.
 */
#include "logs/ClientLogBackupTarget.h"

#include "directory/SettingWords.h"
#include "dvr/DvrClient.h"
#include "store/Schema.h"

namespace kestrel::logs {

ClientLogBackupTarget::ClientLogBackupTarget(dvr::DvrClient &client, store::DvrRow record)
    : m_client(client)
    , m_record(std::move(record))
{
}

QString ClientLogBackupTarget::mac6() const
{
    if (const dvr::protocol::DvrLoginInfo *info = m_client.loginInfo()) {
        const QString mac = info->mac6().toUpper();
        // Only a valid MAC6 replaces the cached one, so the last value survives when login info is
        // gone.
        if (store::schema::isMac6(mac))
            m_mac6 = mac;
    }
    return m_mac6;
}

bool ClientLogBackupTarget::isLoggedIn() const
{
    return m_client.isLoggedIn();
}

bool ClientLogBackupTarget::manualLogBackup() const
{
    return !directory::words::automaticLogBackup(directory::words::bits(m_record.config));
}

} // namespace kestrel::logs
