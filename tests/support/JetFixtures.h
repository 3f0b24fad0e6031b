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

/// A copy of a fixture file with `bytes` written at `offset`, at `target`: a damaged file.
inline QString changedJetFixture(const QString &name, const QString &target, qint64 offset, const QByteArray &bytes)
{
    QFile in(jetFixture(name));
    EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << name.toStdString();
    QByteArray all = in.readAll();
    EXPECT_LE(offset + bytes.size(), all.size());
    all.replace(offset, bytes.size(), bytes);
    QFile out(target);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(all);
    return target;
}

/// Two damaged files a mutation run found, each one change to a table definition page of a
/// fixture; both made the imports crash once.
/// DBDVR.MDB with its DVR_TABLE definition (page 24) counting 255 real indexes (byte 0x37):
/// libmdb 1.0 reads the index entries past the end of its page buffer and dies with SIGSEGV.
inline QString dvrFileWithBrokenIndexCount(const QString &target)
{
    return changedJetFixture(QStringLiteral("DBDVR.MDB"), target, 24 * 4096 + 0x37, QByteArray(1, '\xFF'));
}
/// MarrowLog_0A1B2C.MDB with its SYSTEM_LOG definition (page 24) counting 0xFFFFFFFF rows
/// (bytes 0x10-0x13) where it holds 200.
inline QString logFileWithHugeRowCount(const QString &target)
{
    return changedJetFixture(QStringLiteral("MarrowLog_0A1B2C.MDB"), target, 24 * 4096 + 0x10, QByteArray(4, '\xFF'));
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
