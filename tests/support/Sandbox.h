#pragma once

#include "core/ProgramDirectory.h"
#include "core/Settings.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestrel::test {

/// A test fixture giving each test its own empty program directory, removed afterwards.
class Sandbox : public ::testing::Test
{
protected:
    Sandbox();

    /// The test's program directory.
    const core::ProgramDirectory &dir() const { return m_dir; }
    /// path() + name
    QString path(const QString &name) const { return m_dir.file(name); }
    QString path(const char *name) const { return m_dir.file(QString::fromUtf8(name)); }
    /// The default settings (passwords and so on).
    const core::Settings &settings() const { return m_settings; }

private:
    QTemporaryDir m_tmp;
    core::ProgramDirectory m_dir;
    core::Settings m_settings;
};

} // namespace kestrel::test
