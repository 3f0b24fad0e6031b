#pragma once

#include <QString>

namespace kestrel::directory {

/// The DVR password for the administration commands: KESTREL_DVR_PASSWORD when set, else asked
/// on the controlling terminal with echo off. False when neither is available.
bool passwordFromEnvironmentOrPrompt(QString *password);

} // namespace kestrel::directory
