#pragma once

// The Jet 4 files of tests/fixtures/jet4 (written by another program; see the README there) and
// their CSV dumps: tests copy a file into their own directory before they use it.
#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

namespace kestrel::test {

inline QString jetFixture(const QString &name)
{
    return QStringLiteral(KESTREL_JET_FIXTURES "/") + name;
}

/// Copies a fixture file to `target` (writable, replacing an older copy); the test fails when it
/// cannot.
inline QString copyJetFixture(const QString &name, const QString &target)
{
    QFile::remove(target);
    EXPECT_TRUE(QFile::copy(jetFixture(name), target)) << name.toStdString();
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    return target;
}

/// The first `size` bytes of a fixture file, written to `target`: a file cut short.
inline QString cutJetFixture(const QString &name, const QString &target, qint64 size)
{
    QFile in(jetFixture(name));
    EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << name.toStdString();
    QFile out(target);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(in.read(size));
    return target;
}

/// The data lines of a CSV dump (the header line dropped), as mdb-export writes them: comma
/// separated, texts in quotes with inner quotes doubled, NULL and "" both an empty field.
inline std::vector<QStringList> readJetCsv(const QString &name)
{
    QFile f(jetFixture(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    const QString all = QString::fromUtf8(f.readAll());
    std::vector<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < all.size(); ++i) {
        const QChar c = all[i];
        if (quoted) {
            if (c == u'"' && i + 1 < all.size() && all[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            row << field;
            field.clear();
        } else if (c == u'\n') {
            row << field;
            field.clear();
            rows.push_back(row);
            row.clear();
        } else {
            field += c;
        }
    }
    if (!rows.empty())
        rows.erase(rows.begin());
    return rows;
}

} // namespace kestrel::test
