// The simulated DVR's content models on their own: log rings and the file list.
#include "sim/DvrFileList.h"
#include "sim/LogRing.h"

#include <gtest/gtest.h>

#include <set>

namespace kestrel::sim {
namespace {

// Fixed start date shared by the log-ring tests, so entry times in rings built with the same
// arguments are reproducible.
const QDateTime Start(QDate(2006, 1, 2), QTime(9, 0));

// Each case builds a system ring as if k.written entries had already gone through it, then checks
// the wrap flag, the reported total and where the newest entry sits. For example, with written = C
// + 100 the ring has wrapped, the write position is (C + 100) % C = 100, the total reported is 100
// and the newest entry is in slot 99.
TEST(SimLogRing, TotalsAndSlotsAroundTheWrap)
{
    struct Case
    {
        quint64 written;
        bool wrapped;
        quint32 total;
        quint32 newestSlot;
    };
    constexpr quint32 C = LogRing::SystemCapacity;
    const Case cases[] = {
        {1, false, 1, 0},
        {40, false, 40, 39},
        {C, false, C, C - 1},        // full but not yet overwritten
        {C + 1, true, 1, 0},         // the first overwrite lands in slot 0
        {C + 100, true, 100, 99},
        {2 * C, true, C, C - 1},     // write position back at slot 0: the ring size is reported
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.written);
        LogRing ring(LogRing::Kind::System, 5, k.written, Start);
        EXPECT_EQ(ring.wrapped(), k.wrapped);
        EXPECT_EQ(ring.reportedTotal(), k.total);
        // The newest entry is the last one written; the slot after it holds the oldest still kept.
        EXPECT_EQ(ring.entryAtSlot(k.newestSlot).time, ring.entry(k.written - 1).time);
        if (k.wrapped) {
            // The slot after the newest wraps to 0 at the end of the ring. In the 2 * C case the
            // newest is in slot C - 1, so the oldest is in slot 0.
            const quint32 oldestSlot = (k.newestSlot + 1) % C;
            // A wrapped ring holds exactly C entries, so the oldest still kept has logical index
            // written - C.
            EXPECT_EQ(ring.entryAtSlot(oldestSlot).time, ring.entry(k.written - C).time);
            EXPECT_LT(ring.entryAtSlot(oldestSlot).time, ring.entryAtSlot(k.newestSlot).time);
        } else {
            // In a ring that has not wrapped, the slot just past the newest entry has never been
            // filled, and an empty slot reads back with code 0.
            EXPECT_EQ(ring.entryAtSlot(quint32(k.written)).code, 0) << "never written";
        }
    }
}

TEST(SimLogRing, EntriesAreDeterministicDatedAndRealistic)
{
    LogRing a(LogRing::Kind::Event, 9, 1000, Start);
    LogRing b(LogRing::Kind::Event, 9, 1000, Start);
    // Differs from a and b only in the second constructor argument. The count checked after the
    // loop shows that this argument drives the generated codes and milliseconds.
    LogRing other(LogRing::Kind::Event, 10, 1000, Start);
    int differ = 0;
    for (quint64 i = 0; i < 1000; ++i) {
        const LogEntryData e = a.entry(i);
        EXPECT_EQ(e.text, b.entry(i).text);
        EXPECT_EQ(e.time, b.entry(i).time);
        differ += e.code != other.entry(i).code || e.msec != other.entry(i).msec;
        // Every generated event entry must have 0x14 as its high byte.
        EXPECT_EQ(e.code & 0xFF00, 0x1400) << std::hex << e.code;
        EXPECT_LE(e.text.size(), 46);
        EXPECT_LT(e.msec, 1000);
        if (i > 0) {
            // Entry times strictly increase with the logical index.
            EXPECT_LT(a.entry(i - 1).time, e.time);
        }
    }
    // More than half of the 1000 entries must differ from the other ring's, so the two rings are
    // not near copies of each other.
    EXPECT_GT(differ, 500);

    // Appended entries keep their content until the ring overwrites them; clearing starts later dates.
    LogRing ring(LogRing::Kind::System, 1, LogRing::SystemCapacity - 1, Start);
    ring.append(0x3202, 2, "Disk 2 error");
    EXPECT_EQ(ring.entry(LogRing::SystemCapacity - 1).text, QByteArray("Disk 2 error"));
    // Writing C more generated entries wraps all the way round, so the slot that held the appended
    // text is overwritten.
    ring.appendGenerated(LogRing::SystemCapacity);
    EXPECT_NE(ring.entryAtSlot(LogRing::SystemCapacity - 1).text, QByteArray("Disk 2 error"));
    const QDateTime before = ring.entry(ring.written() - 1).time;
    ring.clear();
    EXPECT_EQ(ring.written(), 0u);
    ring.appendGenerated();
    // After clear the count restarts at 0, but new dates carry on after the newest date from
    // before the clear.
    EXPECT_GT(ring.entry(0).time, before);
}

TEST(SimFileList, GeneratedListIsDeterministicAndWellFormed)
{
    DvrConfig c;
    c.seed = 3;
    c.fileCount = 60;
    c.recordingNow = 2;
    c.minFileSize = 8192;
    c.maxFileSize = 200000;
    const DvrFileList a(c);
    const DvrFileList b(c);
    // a and b were built before this change, so only other uses seed 4.
    c.seed = 4;
    const DvrFileList other(c);
    ASSERT_EQ(a.files().size(), 60u);
    std::set<QString> names;
    int events = 0, differ = 0;
    for (size_t i = 0; i < a.files().size(); ++i) {
        const SimFile &f = a.files()[i];
        EXPECT_EQ(f.name, b.files()[i].name);
        EXPECT_EQ(f.size, b.files()[i].size);
        differ += f.size != other.files()[i].size;
        EXPECT_EQ(f.name.size(), 15);
        EXPECT_TRUE(names.insert(f.name).second) << "unique names";
        // The size in the list must equal the byte length of the recording generated for that
        // file.
        EXPECT_EQ(f.size, qint64(a.recording(f).size()));
        EXPECT_LE(f.beginMinute * 60 + f.beginSecond, f.endMinute * 60 + f.endSecond);
        EXPECT_NE(f.cameraMask, 0);
        // An event can only be flagged on a camera that is also in the camera mask.
        EXPECT_EQ(f.eventMask & ~f.cameraMask, 0);
        // With 60 files and recordingNow = 2, only the last two (indexes 58 and 59) are still
        // recording.
        EXPECT_EQ(f.kind == SimFile::Recording, i >= 58);
        if (f.kind == SimFile::Recording) {
            EXPECT_LT(f.size, f.finalSize);
        }
        events += f.kind == SimFile::Event;
        if (i > 0) {
            // Strictly increasing hours mean no two files share an hour, and the list stays in
            // time order.
            EXPECT_GT(f.hour, a.files()[i - 1].hour);
        }
    }
    EXPECT_GT(events, 5);
    EXPECT_GT(differ, 50);
}

TEST(SimFileList, AddedFilesAreCheckedAndSized)
{
    DvrConfig c;
    c.fileCount = 1;
    c.recordingNow = 0;
    DvrFileList list(c);
    SimFile f;
    // Fifteen characters, the same length the generated names have.
    f.name = QStringLiteral("TESTFILE0000001");
    f.hour = QDateTime(QDate(2007, 3, 1), QTime(5, 0));
    f.kind = SimFile::Event;
    f.cameraMask = 0x3;
    f.eventMask = 0x1;
    f.targetSize = 100000;
    EXPECT_TRUE(list.add(f));
    EXPECT_FALSE(list.add(f)) << "names are unique";
    // A five-character name is rejected.
    f.name = QStringLiteral("SHORT");
    EXPECT_FALSE(list.add(f));
    const SimFile *added = list.find(QStringLiteral("TESTFILE0000001"));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->size, qint64(list.recording(*added).size()));
    // The generated size must land within 20% of targetSize.
    EXPECT_NEAR(double(added->size), 100000.0, 20000.0);
    // Finishing only applies to Recording files; this one is an Event.
    EXPECT_FALSE(list.finishRecording(QStringLiteral("TESTFILE0000001"))) << "not being recorded";
}

} // namespace
} // namespace kestrel::sim
