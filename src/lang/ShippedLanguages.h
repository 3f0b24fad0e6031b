#pragma once

#include <QString>
#include <QStringList>

namespace kestrel::lang {

/// Makes the translations shipped beside the program available in the program directory's
/// "Language" folder, where the option page lists them: each "*.ini" of `shippedDir` that the
/// folder does not hold yet (names compared without regard to case) is copied there. A file the
/// folder already holds is never replaced (the operator may have edited it), and nothing happens
/// when both are the same folder (a portable installation). Returns the names copied.
QStringList copyShippedLanguages(const QString &shippedDir, const QString &languageDir);

/// Where the program's own translations are: "Language" beside the executable.
QString shippedLanguageDir();

} // namespace kestrel::lang
