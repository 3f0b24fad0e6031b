#pragma once

#include "TestInstall.h"
#include "TestUpdateServer.h"
#include "support/WaitFor.h"
#include "update/ReleaseSignature.h"
#include "update/UpdateCheck.h"
#include "update/UpdateDownload.h"
#include "update/UpdateServer.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace kestrel::test {

/// Tests against the local HTTPS update server, started once for the test program.
class UpdateNetworkTest : public ::testing::Test
{
protected:
    static inline const update::UpdateVersion ThisBuild { 2, 0, 3, 5 };

    static void SetUpTestSuite()
    {
        s_server = new TestUpdateServer;
        if (!s_server->start())
            s_error = s_server->error();
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_error.isEmpty()) << s_error.toStdString(); }

    static TestUpdateServer &server() { return *s_server; }
    /// A prefix no other test uses, beginning with the server behaviour `behaviour`.
    static QString prefix(const char *behaviour)
    {
        static int counter = 0;
        return QString::fromLatin1(behaviour) + u'-' + QString::number(++counter);
    }

    static update::UpdateServer serverAt(const QString &prefix, bool trusted = true)
    {
        update::UpdateServer s = update::UpdateServer::at(server().url(prefix));
        s.addCaCertificates(trusted ? server().certificatePath() : server().strangerCertificatePath());
        return s;
    }

    /// One check on a network manager of its own (Qt reuses a host's connection settings within
    /// one manager); the manager outlives the check, as the program's does, since the report
    /// request may still be under way when the result is known.
    update::UpdateCheckResult check(const update::UpdateServer &at)
    {
        m_networks.push_back(std::make_unique<QNetworkAccessManager>());
        update::UpdateCheck check(m_networks.back().get(), at, ThisBuild);
        std::optional<update::UpdateCheckResult> result;
        QObject::connect(&check, &update::UpdateCheck::finished, &check,
            [&result](const update::UpdateCheckResult &r) { result = r; });
        check.start();
        EXPECT_TRUE(waitFor([&] { return result.has_value(); }, std::chrono::seconds(60)));
        return result.value_or(update::UpdateCheckResult {});
    }

    struct DownloadRun
    {
        update::UpdateDownloadResult result;
        int progressSignals = 0;
    };
    /// Downloads into `updateDir`; with `cancelOnProgress` the download is cancelled at its
    /// first progress with data.
    static DownloadRun download(const update::UpdateServer &at, const QString &updateDir, bool cancelOnProgress = false)
    {
        QNetworkAccessManager network;
        update::UpdateDownload download(
            &network, at, update::ReleaseSignature::fromKeyFile(server().publicKeyPath()), ThisBuild, updateDir);
        std::optional<update::UpdateDownloadResult> result;
        DownloadRun run;
        QObject::connect(&download, &update::UpdateDownload::finished, &download,
            [&result](const update::UpdateDownloadResult &r) { result = r; });
        QObject::connect(&download, &update::UpdateDownload::progress, &download, [&](qint64 received, qint64) {
            ++run.progressSignals;
            if (cancelOnProgress && received > 0)
                download.cancel();
        });
        download.start();
        EXPECT_TRUE(waitFor([&] { return result.has_value(); }, std::chrono::seconds(120)));
        run.result = result.value_or(update::UpdateDownloadResult {});
        return run;
    }

    std::vector<std::unique_ptr<QNetworkAccessManager>> m_networks;
    static inline TestUpdateServer *s_server = nullptr;
    static inline QString s_error;
};

} // namespace kestrel::test
