#pragma once

#include <chrono>

namespace kestrel::store {

/// How long every connection opened from now on waits for another connection's lock before its
/// statement fails: 30 s. Writers of the program log and the catalogue come from several threads
/// and processes at once; none of them may lose a row to a momentary lock. Tests of what happens
/// after a lock outlasts it set a short one.
std::chrono::milliseconds busyTimeout();
void setBusyTimeout(std::chrono::milliseconds timeout);

} // namespace kestrel::store
