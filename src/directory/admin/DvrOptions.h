#pragma once

#include "directory/DvrEditorRows.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

namespace kestrel::lang {
class StringTable;
}

namespace kestrel::directory::admin {

/// The settings of a DVR by name, as `dvr add` and `dvr edit` take them ("--backup Manual") and as
/// the columns of a DVR list file name them ("backup"): name, group, address, port, user, mac,
/// description, backup, range, date, weekdays, file, file-delete, file-type, auto-login,
/// log-backup, buffer, rate-limit. The password is never among them on a command line.
const QStringList &dvrValueOptions();

/// How an error names a setting: "--backup" on the command line, "column backup" in a file.
using OptionLabel = std::function<QString(const QString &option)>;
QString optionLabel(const QString &option);

/// Applies the settings given to the editor's rows, in the current language; an error text when
/// a value is not one of its choices (nothing else is checked here: the directory validates).
QString applyDvrOptions(const QMap<QString, QString> &options, DvrEditorRows &rows, const lang::StringTable &texts,
    const OptionLabel &label);

/// The choices a setting may take, in the current language (the editor's drop-down texts); empty
/// for a free text.
QStringList dvrOptionChoices(const QString &option, const lang::StringTable &texts);

} // namespace kestrel::directory::admin
