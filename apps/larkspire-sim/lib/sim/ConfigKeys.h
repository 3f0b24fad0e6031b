#pragma once

#include "sim/DvrConfig.h"

#include <QString>
#include <QStringList>

namespace kestrel::sim {

/// The names under which a DVR's settings and faults are written in configuration files and
/// control commands, and their parsing. One table serves both, so a fault that can be set at run
/// time can also be set from the start and the other way round.
namespace configkeys {

/// Sets one DVR setting ("seed", "generation", "mac", "files", ...) or, with the prefix
/// "fault.", one fault. False with a reason for an unknown key or a bad value; nothing changes then.
bool setDvrKey(DvrConfig &config, const QString &key, const QString &value, QString *error);
/// Sets one fault by name ("dropAfterBytes", "stall", ...); same rules.
bool setFault(Faults &faults, const QString &name, const QString &value, QString *error);

QStringList dvrKeys();
QStringList faultNames();

/// "262144", "256K", "8M", "2G" (binary multiples); false for anything else.
bool parseSize(const QString &text, qint64 *out);
/// Decimal or 0x-prefixed hexadecimal in [0, max].
bool parseNumber(const QString &text, quint64 max, quint64 *out);

} // namespace configkeys
} // namespace kestrel::sim
