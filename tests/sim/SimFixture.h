/*
 * Parameterized gtest fixture that starts a simulator with one small DVR of the tested generation
 * on a loopback port, plus helpers that drive it through WireClient. Every helper connects to
 * m_port, so SetUp must succeed first. A test calls loginClient before the other helpers, so the
 * client has already switched to the DVR's byte order. fetchList pages through the file list.
 * readRange expects a file already opened with OpenFile on the same connection.
 */
#pragma once

#include "WireClient.h"

#include "support/WaitFor.h"

#include "dvr/protocol/DvrLoginInfo.h"
#include "dvr/protocol/FileMessages.h"
#include "files/SyntheticRecording.h"
#include "sim/SimulatedDvr.h"
#include "sim/Simulator.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kestrel::sim::test {

namespace proto = dvr::protocol;
using proto::Command;

/// A simulator with one small DVR of the generation given as test parameter, and helpers that
/// speak to it through WireClient.
class SimFixture : public ::testing::TestWithParam<Generation>
{
protected:
    static DvrConfig smallDvr(Generation g)
    {
        DvrConfig c;
        c.seed = 77;
        c.generation = g;
        c.fileCount = 12;
        c.recordingNow = 1;
        c.minFileSize = 64 * 1024;
        c.maxFileSize = 600 * 1024;
        c.systemLogWritten = 40;
        // Writing 100 entries past the ring's capacity leaves it wrapped. The slot after the
        // newest entry is then 100, which is the event-log total the tests expect.
        c.eventLogWritten = LogRing::EventCapacity + 100; // wrapped
        c.mac = {0x0A, 0x1B, 0x2C};
        return c;
    }

    void SetUp() override
    {
        SimulatorConfig cfg;
        cfg.dvrs = {smallDvr(GetParam())};
        m_sim = std::make_unique<Simulator>(cfg);
        // Port 0 lets the system pick a free port, and port(0) reads back the one actually bound.
        ASSERT_TRUE(m_sim->start(QHostAddress(QHostAddress::LocalHost), 0)) << m_sim->errorString().toStdString();
        m_port = m_sim->port(0);
        ASSERT_NE(m_port, 0);
    }

    SimulatedDvr &dvr() { return m_sim->dvr(0); }
    proto::ByteOrder order() const
    {
        return GetParam() == Generation::LittleEndian ? proto::ByteOrder::Little : proto::ByteOrder::Big;
    }

    /// A connected, logged-in client.
    void loginClient(WireClient &c)
    {
        ASSERT_TRUE(c.connectTo(m_port));
        auto r = c.login("admin", "1234");
        ASSERT_TRUE(r);
        ASSERT_EQ(r->header.status, 0);
        // A successful login switched the client to the DVR's byte order, which must match the
        // generation under test.
        ASSERT_EQ(c.order(), order());
    }

    std::vector<proto::DvrFileRecord> fetchList(WireClient &c)
    {
        std::vector<proto::DvrFileRecord> list;
        auto count = c.request(Command::FileCount);
        EXPECT_TRUE(count && count->header.status == 0);
        const auto n = proto::FileCountReply::decode(count->payload, c.order());
        EXPECT_TRUE(n);
        // Each page starts at the number of records already collected and asks for up to 1024. An
        // empty or undecodable page ends the loop so the same request is not repeated forever.
        while (list.size() < n->count) {
            auto page = c.request(Command::FilePage, proto::FilePageRequest{quint32(list.size()), 1024}.encode(c.order()));
            EXPECT_TRUE(page);
            auto p = proto::FilePageReply::decode(page->payload, c.order());
            EXPECT_TRUE(p && !p->records.isEmpty());
            if (!p || p->records.isEmpty())
                break;
            list.insert(list.end(), p->records.begin(), p->records.end());
        }
        return list;
    }

    /// Reads [from, size) of the open file in `block` pieces, appending to `out`; false when the
    /// connection ends first.
    static bool readRange(WireClient &c, QByteArray &out, quint32 size, quint32 block)
    {
        while (quint32(out.size()) < size) {
            if (!c.send(Command::ReadFile, proto::ReadRequest{quint32(out.size()), block}.encode(c.order())))
                return false;
            auto r = c.receive();
            if (!r)
                return false;
            auto data = proto::ReadReply::decode(r->payload, c.order());
            // Each reply must echo the offset that was asked for, which is the number of bytes
            // already collected; any other offset means the reply stream is out of step.
            if (!data || data->offset != quint32(out.size()))
                return false;
            out.append(data->data);
        }
        return true;
    }

    std::unique_ptr<Simulator> m_sim;
    quint16 m_port = 0;
};


/// Test names that say which generation ran.
inline std::string generationName(const ::testing::TestParamInfo<Generation> &info)
{
    return info.param == Generation::BigEndian ? "BigEndian" : "LittleEndian";
}

} // namespace kestrel::sim::test
