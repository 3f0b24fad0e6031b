#pragma once

// The editor's rows of the DVR that tests register against a simulated one on the loopback:
// "Gate" in group "Yard", with the simulator's default login. For tests that link the directory.
#include "directory/DvrEditorRows.h"
#include "directory/SettingTexts.h"

#include <QString>

namespace kestrel::test {

inline directory::DvrEditorRows simulatedDvrRows(const lang::StringTable &texts, quint16 port)
{
    directory::DvrEditorRows rows = directory::defaultRows(texts, QStringLiteral("Yard"));
    rows.name = QStringLiteral("Gate");
    rows.address = QStringLiteral("127.0.0.1");
    rows.port = QString::number(port);
    rows.loginId = QStringLiteral("admin");
    rows.password = QStringLiteral("1234");
    return rows;
}

} // namespace kestrel::test
