// The reader process and what the program accepts from it: damaged files, crashing, hanging and
// lying readers, and the stream checks.
#include "jet/JetDatabase.h"
#include "jet/JetStream.h"
#include "jet/JetTableData.h"

#include "support/JetFixtures.h"
#include "support/Sandbox.h"

#include <QFile>

#include <csignal>
#include <cstring>
#include <functional>

namespace kestrel::jet {
namespace {

const QString Marrow = QStringLiteral("QUV7318");
const QString Old = QStringLiteral("GRENDALIMOR73164");

// Sandbox helpers for tests that run a shell script as the reader program and read back what it
// wrote.
class JetReaderTest : public test::Sandbox
{
protected:
    /// An executable shell script standing in for the reader program.
    QString script(const char *name, const QString &body)
    {
        const QString file = path(name);
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The body follows a /bin/sh line; the owner-only execute bit set below is what lets the
        // reader start.
        f.write(QByteArrayLiteral("#!/bin/sh\n") + body.toUtf8() + '\n');
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Calling it again with the same name overwrites the earlier script, which the per-case
        // loops rely on.
        return file;
    }
    static QByteArray readAll(const QString &file)
    {
        QFile f(file);
        // A file that cannot be opened reads as empty, which the callers' checks then fail on.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void writeFile(const QString &file, const QByteArray &bytes)
    {
        QFile f(file);
        // ASSERT_TRUE inside a void helper leaves only the helper, not the calling test.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
};

/// A stream of one table (INDEX long, NAME text) with the given rows, as a reader writes it.
QByteArray oneTable(std::uint32_t definedRows, const std::vector<std::pair<std::int32_t, const char *>> &rows)
{
    // Builds the stream with JetStreamWriter; definedRows is the count the table definition
    // claims, which may differ from the number of rows actually sent.
    JetStreamWriter w;
    w.beginTable("DVR_TABLE", definedRows, { "INDEX", "NAME" }, { JetType::Long, JetType::Text });
    for (const auto &[index, name] : rows) {
        w.beginRow();
        w.integerCell(index);
        // A null name gives a null cell instead of a text cell.
        if (name)
            w.textCell(name, std::strlen(name));
        else
            w.nullCell();
        w.endRow();
    }
    w.endTable();
    w.end();
    return QByteArray::fromStdString(w.buffer());
}

/// One record of the stream, built by hand.
QByteArray record(char tag, const QByteArray &payload)
{
    // Record layout: one tag byte, then the payload length as an unsigned 32-bit value in host
    // byte order, then the payload; for example, record('Z', {}) is the tag followed by four zero
    // bytes.
    QByteArray r(1, tag);
    const auto n = static_cast<std::uint32_t>(payload.size());
    r.append(reinterpret_cast<const char *>(&n), sizeof n);
    return r + payload;
}

template<typename T> QByteArray bytes(T v)
{
    // The raw bytes of v in host byte order, so the hand-built streams match what the decoder
    // reads on the same machine.
    return QByteArray(reinterpret_cast<const char *>(&v), sizeof v);
}

QByteArray name(const QByteArray &n)
{
    // A name is its length as a 16-bit count, followed by its bytes.
    return bytes(static_cast<std::uint16_t>(n.size())) + n;
}

// The opening record: tag J, the text KJET and stream version 1; version 2 is refused below.
const QByteArray Hello = record('J', QByteArrayLiteral("KJET") + bytes(std::uint16_t(1)));
const QByteArray End = record('Z', {});
// A table record: the row count, the table name, the column count, then a type byte and a name C0,
// C1 and so on for each column; type 2 is used with the integer rows below and 6 with the text
// rows.
QByteArray tableRecord(std::uint32_t rows, const QByteArray &tableName, std::uint16_t columns, std::uint8_t type = 2)
{
    QByteArray p = bytes(rows) + name(tableName) + bytes(columns);
    for (int i = 0; i < columns; ++i)
        p += bytes(type) + name("C" + QByteArray::number(i));
    return record('T', p);
}

TEST_F(JetReaderTest, FilesThatCrashOrOverstateTheirRowsAreDamagedNotFatal)
{
    struct Case
    {
        const char *what;
        QString file;
        QString password;
    };
    const Case cases[] = {
        // libmdb dies with SIGSEGV on this one; before the reader ran apart, so did the program.
        { "a DVR_TABLE definition with 255 real indexes", test::dvrFileWithBrokenIndexCount(path("index.MDB")), Old },
        // A count of 0xFFFFFFFF rows once became a reservation of that many rows.
        { "a SYSTEM_LOG definition with 0xFFFFFFFF rows", test::logFileWithHugeRowCount(path("rows.MDB")), Marrow },
    };
    for (const Case &c : cases) {
        JetError error = JetError::None;
        // Both files must be refused with Damaged at open(), and the program must still be running
        // to check it.
        EXPECT_FALSE(JetDatabase::open(c.file, c.password, &error).isOpen()) << c.what;
        EXPECT_EQ(error, JetError::Damaged) << c.what;
    }
    // A count the file can hold but does not: the table opens and tells that rows are missing.
    const JetDatabase db = JetDatabase::open(test::changedJetFixture(QStringLiteral("MarrowLog_0A1B2C.MDB"),
                                                 path("201.MDB"), 24 * 4096 + 0x10, bytes(std::uint32_t(201))),
        Marrow);
    ASSERT_TRUE(db.isOpen());
    JetTable t = db.table(QStringLiteral("SYSTEM_LOG"));
    // The row count in the definition is overwritten with 201, one more than the 200 rows present;
    // rowsRead() gives the 200 that actually arrived.
    EXPECT_EQ(t.rowCount(), 201);
    EXPECT_EQ(t.rowsRead(), 200);
    while (t.next()) { }
    // Reading to the end still leaves readAll() false, because one counted row never came.
    EXPECT_FALSE(t.readAll());
}

TEST_F(JetReaderTest, AReaderThatCrashesHangsOrLiesMakesTheFileDamaged)
{
    const QString file = test::copyJetFixture(QStringLiteral("MarrowDVRDB.MDB"), path("dvr.MDB"));
    const QString good = path("good.stream");
    // The stream defines two rows and sends both, the second with a null NAME.
    writeFile(good, oneTable(2, { { 7, "Gate" }, { 9, nullptr } }));
    struct Case
    {
        const char *what;
        QString body;
        JetError error;
    };
    // Only a whole stream followed by exit status 0 opens the file; no stream, a signal, a
    // non-zero status, text that is not a stream, a cut stream or extra bytes all give Damaged.
    const Case cases[] = {
        { "a whole stream and exit 0", QStringLiteral("cat '%1'").arg(good), JetError::None },
        { "no stream", QStringLiteral("exit 0"), JetError::Damaged },
        { "killed by SIGSEGV", QStringLiteral("cat '%1'; kill -SEGV $$").arg(good), JetError::Damaged },
        { "a whole stream, then exit 3", QStringLiteral("cat '%1'; exit 3").arg(good), JetError::Damaged },
        { "garbage", QStringLiteral("echo 'Standard Jet DB'"), JetError::Damaged },
        { "a stream cut short", QStringLiteral("head -c 40 '%1'").arg(good), JetError::Damaged },
        { "bytes after the end", QStringLiteral("cat '%1'; echo more").arg(good), JetError::Damaged },
    };
    for (const Case &c : cases) {
        JetReaderLimits limits;
        // Each case rewrites reader.sh with its own body, and error starts as Unreadable, so every
        // outcome must be set by open().
        limits.program = script("reader.sh", c.body);
        JetError error = JetError::Unreadable;
        const JetDatabase db = JetDatabase::open(file, Marrow, limits, &error);
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_EQ(db.isOpen(), c.error == JetError::None) << c.what;
    }

    // What a whole stream said is what the table gives.
    JetReaderLimits limits;
    limits.program = script("reader.sh", QStringLiteral("cat '%1'").arg(good));
    const JetDatabase db = JetDatabase::open(file, Marrow, limits);
    // The table's contents come from the stream, not from the file: exactly the two rows the
    // script sent, then the end.
    JetTable t = db.table(QStringLiteral("DVR_TABLE"));
    ASSERT_TRUE(t.isOpen());
    ASSERT_TRUE(t.next());
    EXPECT_EQ(t.integer(0), 7);
    EXPECT_EQ(t.text(1), QStringLiteral("Gate"));
    ASSERT_TRUE(t.next());
    EXPECT_TRUE(t.isNull(1));
    EXPECT_FALSE(t.next());
    EXPECT_TRUE(t.readAll());
}

TEST_F(JetReaderTest, AReaderThatNeverEndsIsKilledAtTheTimeOut)
{
    const QString file = test::copyJetFixture(QStringLiteral("MarrowDVRDB.MDB"), path("dvr.MDB"));
    const QString pidFile = path("reader.pid");
    JetReaderLimits limits;
    // The time-out is what this test is about; the reader would sleep for ten minutes.
    limits.timeout = std::chrono::milliseconds(300);
    // The script writes its own pid and then execs sleep, so the pid on file is the process that
    // must be killed.
    limits.program = script("reader.sh", QStringLiteral("echo $$ > '%1'; exec sleep 600").arg(pidFile));
    JetError error = JetError::None;
    EXPECT_FALSE(JetDatabase::open(file, Marrow, limits, &error).isOpen());
    EXPECT_EQ(error, JetError::Damaged);
    const pid_t pid = readAll(pidFile).trimmed().toInt();
    ASSERT_GT(pid, 0);
    // kill with signal 0 only tests whether the process exists; a non-zero result means the reader
    // is gone.
    EXPECT_NE(::kill(pid, 0), 0) << "the reader is still there";
}

TEST_F(JetReaderTest, TheReaderRunsOnTheCheckedCopyUnderItsLimits)
{
    const QString file = test::copyJetFixture(QStringLiteral("MarrowDVRDB.MDB"), path("dvr.MDB"));
    const QString report = path("limits.txt");
    JetReaderLimits limits;
    limits.cpuSeconds = 77;
    // 3 << 30 bytes is 3 GiB; ulimit -v reports kilobytes, so the expected line is 3 × 1024 × 1024
    // = 3145728.
    limits.memoryBytes = std::int64_t(3) << 30;
    limits.program = script(
        "reader.sh", QStringLiteral("{ ulimit -t; ulimit -v; ulimit -c; wc -c; } > '%1' 2>&1; exit 0").arg(report));
    JetError error = JetError::None;
    EXPECT_FALSE(JetDatabase::open(file, Marrow, limits, &error).isOpen());
    EXPECT_EQ(error, JetError::Damaged);
    const QList<QByteArray> lines = readAll(report).split('\n');
    ASSERT_GE(lines.size(), 4) << readAll(report).toStdString();
    EXPECT_EQ(lines[0].trimmed(), "77");
    // Sanitizer builds reserve terabytes of address space and cannot run under the limit.
    EXPECT_EQ(lines[1].trimmed(), jetReaderAddressLimitSet() ? QByteArray("3145728") : QByteArray("unlimited"));
    EXPECT_EQ(lines[2].trimmed(), "0") << "no core dumps";
    EXPECT_EQ(lines[3].trimmed().toLongLong(), QFile(file).size()) << "the file on standard input";
}

TEST_F(JetReaderTest, AReaderThatCannotStartIsNotADamagedFile)
{
    const QString file = test::copyJetFixture(QStringLiteral("MarrowDVRDB.MDB"), path("dvr.MDB"));
    const QString notExecutable = path("reader.txt");
    // A file that has the shell line but no execute permission cannot start either.
    writeFile(notExecutable, "#!/bin/sh\n");
    for (const QString &program : { path("no-such-reader"), notExecutable }) {
        JetReaderLimits limits;
        limits.program = program;
        JetError error = JetError::None;
        EXPECT_FALSE(JetDatabase::open(file, Marrow, limits, &error).isOpen());
        // A reader that cannot start gives NoReader, which has its own non-empty error text, and
        // never Damaged.
        EXPECT_EQ(error, JetError::NoReader) << program.toStdString();
        EXPECT_FALSE(errorText(error).isEmpty());
    }
    // Files refused before anything is read start no reader at all.
    JetReaderLimits limits;
    limits.program = path("no-such-reader");
    JetError error = JetError::None;
    // Old is the wrong password for this file, so open() stops at WrongPassword; had it started
    // the missing reader, the result would have been NoReader.
    EXPECT_FALSE(JetDatabase::open(file, Old, limits, &error).isOpen());
    EXPECT_EQ(error, JetError::WrongPassword);
}

TEST_F(JetReaderTest, TheStreamIsCheckedRecordByRecord)
{
    // A file of 28 pages: at most 28 tables and 28 * 256 rows in a table.
    constexpr std::int64_t FileSize = 28 * 4096;
    // An integer row: a single cell made of the byte 1 followed by the 32-bit value 5.
    const QByteArray intRow = record('R', bytes(std::uint8_t(1)) + bytes(std::int32_t(5)));
    const QByteArray oneIntTable = tableRecord(1, "T", 1);
    struct Case
    {
        const char *what;
        QByteArray stream;
        bool accepted;
    };
    // Each refused case breaks one rule: J comes first and Z last with nothing after it; rows come
    // only between a T and its E; each row has exactly its table's cells; lengths fit their record
    // and the limits; a table has 1 to 255 columns of known types; and no table appears twice.
    const Case cases[] = {
        { "a reader's stream", oneTable(2, { { 1, "a" }, { 2, "b" } }), true },
        { "a table of one integer column", Hello + oneIntTable + intRow + record('E', {}) + End, true },
        { "no tables at all", Hello + End, true },
        { "empty", {}, false },
        { "no hello", oneIntTable + record('E', {}) + End, false },
        { "another version", record('J', QByteArrayLiteral("KJET") + bytes(std::uint16_t(2))) + End, false },
        { "no end", Hello + oneIntTable + record('E', {}), false },
        { "bytes after the end", Hello + End + End, false },
        { "a row outside a table", Hello + intRow + End, false },
        { "a table not ended", Hello + oneIntTable + intRow + End, false },
        { "a table inside a table", Hello + oneIntTable + oneIntTable, false },
        { "an unknown record", Hello + record('Q', {}) + End, false },
        { "a cell missing", Hello + oneIntTable + record('R', {}) + record('E', {}) + End, false },
        { "a cell too many",
            Hello + oneIntTable + record('R', bytes(std::uint8_t(1)) + bytes(std::int32_t(5)) + bytes(std::uint8_t(0)))
                + record('E', {}) + End,
            false },
        { "a cell of another kind", Hello + oneIntTable + record('R', bytes(std::uint8_t(2))) + record('E', {}) + End,
            false },
        { "a cell cut short",
            Hello + oneIntTable + record('R', bytes(std::uint8_t(1)) + bytes(std::int16_t(5))) + record('E', {}) + End,
            false },
        { "a text longer than any value",
            Hello + tableRecord(1, "T", 1, 6)
                + record('R',
                    bytes(std::uint8_t(1)) + bytes(std::uint32_t(stream::MaxTextBytes + 1))
                        + QByteArray(stream::MaxTextBytes + 1, 'x'))
                + record('E', {}) + End,
            false },
        { "a text longer than its record",
            Hello + tableRecord(1, "T", 1, 6) + record('R', bytes(std::uint8_t(1)) + bytes(std::uint32_t(10)) + "abc")
                + record('E', {}) + End,
            false },
        { "a table without columns", Hello + tableRecord(0, "T", 0) + record('E', {}) + End, false },
        { "a table of 256 columns", Hello + tableRecord(0, "T", 256) + record('E', {}) + End, false },
        { "a column of an unknown type", Hello + tableRecord(0, "T", 1, 9) + record('E', {}) + End, false },
        { "a name longer than Jet's",
            Hello
                + record('T',
                    bytes(std::uint32_t(0)) + name(QByteArray(257, 'n')) + bytes(std::uint16_t(1))
                        + bytes(std::uint8_t(2)) + name("C"))
                + record('E', {}) + End,
            false },
        { "a name longer than its record",
            Hello + record('T', bytes(std::uint32_t(0)) + bytes(std::uint16_t(20)) + "T") + End, false },
        { "more rows counted than the file holds", Hello + tableRecord(28 * 256 + 1, "T", 1) + record('E', {}) + End,
            false },
        { "a row count of 0xFFFFFFFF", Hello + tableRecord(0xFFFFFFFFu, "T", 1) + record('E', {}) + End, false },
        { "the same table twice", Hello + oneIntTable + record('E', {}) + oneIntTable + record('E', {}) + End, false },
        { "a record longer than any", Hello + QByteArray(1, 'R') + bytes(std::uint32_t(0xFFFFFFF0u)), false },
    };
    for (const Case &c : cases) {
        // Whole, and a byte at a time: where the pieces end changes nothing.
        for (const std::size_t piece : { std::size_t(c.stream.size()), std::size_t(1) }) {
            // A fresh decoder for each way of feeding, built with the same file size.
            JetStreamDecoder decoder(FileSize);
            bool fed = true;
            // Feeding stops at the first refused piece; the && below calls finish() only when
            // every piece was taken, and finish() decides whether what arrived was a whole stream.
            for (qsizetype i = 0; i < c.stream.size() && fed; i += qsizetype(piece))
                fed = decoder.feed(
                    c.stream.constData() + i, std::min<std::size_t>(piece, std::size_t(c.stream.size() - i)));
            EXPECT_EQ(fed && decoder.finish(), c.accepted) << c.what << ", in pieces of " << piece;
        }
    }

    // More rows than the file can hold stop the stream when they arrive.
    QByteArray rows = Hello + tableRecord(5, "T", 1);
    JetStreamDecoder decoder(FileSize);
    bool fed = decoder.feed(rows.constData(), std::size_t(rows.size()));
    int accepted = 0;
    while (fed && accepted <= 28 * 256) {
        fed = decoder.feed(intRow.constData(), std::size_t(intRow.size()));
        accepted += fed ? 1 : 0;
    }
    // Trace: the loop keeps feeding while accepted ≤ 7168; rows 1 to 7168 are taken, and the
    // 7169th is refused, which ends the loop with 7168.
    EXPECT_EQ(accepted, 28 * 256);

    // And the whole stream is bounded by the file's size: rows of the longest texts stop at that
    // bound before the rows' bound.
    const QByteArray textRow = record('R',
        bytes(std::uint8_t(1)) + bytes(std::uint32_t(stream::MaxTextBytes)) + QByteArray(stream::MaxTextBytes, 't'));
    JetStreamDecoder texts(FileSize);
    const QByteArray start = Hello + tableRecord(0, "T", 1, 6);
    fed = texts.feed(start.constData(), std::size_t(start.size()));
    std::int64_t sent = start.size();
    // Each text row carries MaxTextBytes of text, and rows are fed until one is refused or the
    // total passes maxStreamBytes(FileSize).
    while (fed && sent <= JetStreamDecoder::maxStreamBytes(FileSize)) {
        fed = texts.feed(textRow.constData(), std::size_t(textRow.size()));
        sent += textRow.size();
    }
    // The feed must end refused, not because the loop ran past the bound.
    EXPECT_FALSE(fed);
    // sent divided by the row size is roughly the number of rows fed, counting the refused one; it
    // must stay under the 7168-row bound, so the byte bound stopped the stream first.
    EXPECT_LT(sent / textRow.size(), 28 * 256);
}

} // namespace
} // namespace kestrel::jet
