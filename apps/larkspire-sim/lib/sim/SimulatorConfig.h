#pragma once

#include "sim/DvrConfig.h"

#include <QHostAddress>
#include <QString>

#include <vector>

namespace kestrel::sim {

/// A whole simulator: the DVRs it plays, where they listen, and where requests are logged.
struct SimulatorConfig
{
    std::vector<DvrConfig> dvrs;
    QHostAddress address = QHostAddress(QHostAddress::LocalHost);
    quint16 basePort = 0;        ///< DVR i listens on basePort + i; 0 picks free ports
    /// One address per DVR (a fleet on loopback addresses 127.0.1.1, 127.0.1.2, ...): DVR i listens
    /// on addresses[i] at basePort itself, so every DVR has the product's port. Empty: all DVRs on
    /// `address`, each on a port of its own.
    std::vector<QHostAddress> addresses;
    QString requestLogPath;      ///< non-empty: every request as one JSON line in this file

    /// `count` DVRs derived from `base`: seeds base.seed + i, MAC bytes and titles made distinct,
    /// generations alternating when `mixGenerations` is set.
    static SimulatorConfig uniform(int count, const DvrConfig &base, bool mixGenerations = false);

    /// The IPv4 addresses from `first` to `last` inclusive ("127.0.1.1-127.0.4.232"); empty with
    /// `error` set when the text is not such a range or holds more than `limit` addresses.
    static std::vector<QHostAddress> addressRange(const QString &text, int limit, QString *error);
};

} // namespace kestrel::sim
