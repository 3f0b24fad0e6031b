#pragma once

#include "sim/SimulatorConfig.h"

#include <QString>

#include <optional>

namespace kestrel::sim {

/// The simulator's configuration file: INI-like text with '#' or ';' comments,
///
///     [simulator]          address, port, dvrs, requestLog, controlPort
///     [all]                settings every DVR starts from (keys of configkeys::setDvrKey)
///     [dvr N]              settings of DVR N (0-based), over [all]
///
/// DVR i starts as SimulatorConfig::uniform's i-th DVR made from [all] (distinct seeds, MACs and
/// titles), then takes its own section. The number of DVRs is the larger of `dvrs` and the highest
/// section number plus one. Every problem is reported with its line number; nothing is guessed.
class ConfigFile
{
public:
    struct Result
    {
        SimulatorConfig simulator;
        int controlPort = -1; ///< -1: no control port; 0: a free one
    };

    static std::optional<Result> parse(const QString &text, QString *error);
    static std::optional<Result> load(const QString &path, QString *error);
};

} // namespace kestrel::sim
