#pragma once

#include <QString>

namespace kestrel::directory {

/// A text with every blank removed, in lower case: the form in which names are checked for
/// clashes ("Head Office" and "headoffice" are the same).
QString normalForm(const QString &text);

/// Whether two group names name the same group: equal in lower case, or, failing that, equal in
/// lower case once all blanks are removed.
bool sameGroupName(const QString &a, const QString &b);

} // namespace kestrel::directory
