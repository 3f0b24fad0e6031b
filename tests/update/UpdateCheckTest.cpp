// The update check against the local HTTPS server: the version cases, the report request and the
// failures that count as "no newer version".
#include "UpdateNetworkFixture.h"

namespace kestrel::test {
namespace {

// Pads with spaces to exactly `size` bytes, e.g. the 13-byte version to 99; `size` must not be
// smaller than the text.
QByteArray padded(const QByteArray &text, qsizetype size)
{
    return text + QByteArray(size - text.size(), ' ');
}

TEST_F(UpdateNetworkTest, VersionFilesFromTheServer)
{
    // serverText is the version as the check read it, without line break or padding; currentText
    // is ThisBuild, 2.0.3.5.
    struct Case
    {
        const char *name;
        QByteArray file;
        bool newer;
        QByteArray serverText;
    };
    // 10 > 3 in the third field makes both spellings newer than 2.0.3.5. The padded cases bracket
    // a size limit: at 99 bytes the version still counts, while at 100 or 5,000 bytes it offers no
    // update, yet the error stays empty and serverText still shows the version.
    const Case cases[] = {
        { "equal with a line break", "02.00.03.0005\n", false, "02.00.03.0005" },
        { "02.00.10.0001 is greater", "02.00.10.0001\r\n", true, "02.00.10.0001" },
        { "2.0.10.1 is greater", "2.0.10.1", true, "2.0.10.1" },
        { "99 bytes are used", padded("02.00.10.0001", 99), true, "02.00.10.0001" },
        { "100 bytes are ignored", padded("02.00.10.0001", 100), false, "02.00.10.0001" },
        { "5,000 bytes are ignored", padded("02.00.10.0001", 5000), false, "02.00.10.0001" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh prefix per case, so the requests asserted below can only come from this case in
        // the log that the whole test program shares.
        const QString at = prefix("plain");
        ASSERT_TRUE(server().publishVersionFile(at, c.file));
        const update::UpdateCheckResult result = check(serverAt(at));
        EXPECT_TRUE(result.error.isEmpty()) << result.error.toStdString();
        EXPECT_EQ(result.newer, c.newer);
        EXPECT_EQ(result.serverText, c.serverText);
        EXPECT_EQ(result.currentText, QStringLiteral("02.00.03.0005"));
        // Every check that reached the server sends the report request, without an identifier.
        const QByteArray report = '/' + at.toLatin1() + "/cgi-bin/kestrel_log.cgi?id= KestrelPRO2";
        // The report request may still be under way when the result arrives, hence the wait. The
        // part after the space is the agent, and "id=" is followed by nothing.
        EXPECT_TRUE(waitFor([&] { return server().requests().contains(report); })) << report.constData();
        EXPECT_TRUE(server().requests().contains('/' + at.toLatin1() + "/kestrel2/v1/version.txt KestrelPRO2"));
    }
}

TEST_F(UpdateNetworkTest, ChecksThatLearnNothingOfferNoUpdate)
{
    const QString published = prefix("plain");
    ASSERT_TRUE(server().publishVersionFile(published, "02.00.10.0001\n"));
    // The same server and published file, reached over plain http.
    QUrl plainHttp = server().url(published);
    plainHttp.setScheme(QStringLiteral("http"));
    struct Case
    {
        const char *name;
        update::UpdateServer at;
    };
    // Every case must fail without offering an update: a fresh prefix with nothing published, the
    // stranger certificate trusted instead of the server's, no test certificate at all, plain
    // http, and a port where nothing is expected to listen.
    const Case cases[] = {
        { "no version file", serverAt(prefix("plain")) },
        { "a certificate nobody trusts", serverAt(published, false) },
        { "the system's authorities only", update::UpdateServer::at(server().url(published)) },
        { "plain http refused", update::UpdateServer::at(plainHttp) },
        { "nothing listening",
            [] {
                update::UpdateServer s = update::UpdateServer::at(QUrl(QStringLiteral("https://127.0.0.1:1/x")));
                return s;
            }() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const update::UpdateCheckResult result = check(c.at);
        EXPECT_FALSE(result.newer);
        EXPECT_FALSE(result.error.isEmpty());
    }
    // The version file itself was never handed out over an untrusted connection.
    EXPECT_FALSE(server().requests().contains('/' + published.toLatin1() + "/kestrel2/v1/version.txt KestrelPRO2"));
}

TEST(UpdateServerAddresses, PathsBelowTheConfiguredServer)
{
    // The trailing slash of /site/ keeps every derived path below it, including the report script
    // outside kestrel2/v1.
    const update::UpdateServer s
        = update::UpdateServer::at(QUrl(QStringLiteral("https://updates.example.org:8443/site/")));
    EXPECT_TRUE(s.isUsable());
    EXPECT_EQ(
        s.versionFileUrl().toString(), QStringLiteral("https://updates.example.org:8443/site/kestrel2/v1/version.txt"));
    EXPECT_EQ(
        s.programUrl().toString(), QStringLiteral("https://updates.example.org:8443/site/kestrel2/v1/KestrelPRO2.exe"));
    EXPECT_EQ(
        s.manifestUrl().toString(), QStringLiteral("https://updates.example.org:8443/site/kestrel2/v1/manifest.txt"));
    EXPECT_EQ(s.manifestSignatureUrl().toString(),
        QStringLiteral("https://updates.example.org:8443/site/kestrel2/v1/manifest.txt.sig"));
    EXPECT_EQ(
        s.reportUrl().toString(), QStringLiteral("https://updates.example.org:8443/site/cgi-bin/kestrel_log.cgi?id="));
    const update::UpdateServer product
        = update::UpdateServer::at(QUrl(QStringLiteral("https://update.larkspire-dvr.net")));
    EXPECT_EQ(
        product.reportUrl().toString(), QStringLiteral("https://update.larkspire-dvr.net/cgi-bin/kestrel_log.cgi?id="));
    // An http address is refused at once, before any request.
    EXPECT_FALSE(update::UpdateServer::at(QUrl(QStringLiteral("http://update.larkspire-dvr.net"))).isUsable());
}

} // namespace
} // namespace kestrel::test
