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
    QString requestLogPath;      ///< non-empty: every request as one JSON line in this file

    /// `count` DVRs derived from `base`: seeds base.seed + i, MAC bytes and titles made distinct,
    /// generations alternating when `mixGenerations` is set.
    static SimulatorConfig uniform(int count, const DvrConfig &base, bool mixGenerations = false);
};

} // namespace kestrel::sim
