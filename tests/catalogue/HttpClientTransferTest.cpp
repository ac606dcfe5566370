// Transfers through the real libcurl over TLS to the loopback catalogue server.
#include <gtest/gtest.h>

#include "catalogue/HttpClient.h"
#include "catalogue/TransferStop.h"
#include "tests/support/CatalogueServer.h"
#include "tests/support/FetchInto.h"
#include "tests/support/PlainListener.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"

namespace vesk {
namespace {

using test::CatalogueServer;
using test::fetchInto;
using test::ServerAnswer;
using test::ServerCertificate;

// Fetches small files from a loopback TLS server and checks status, body and error text together,
// with the server's request log showing how far each transfer got. The fixture owns the served
// directory and a loaded client, while each test starts its own server, so request logs and
// scripted answers do not carry over between tests. Most tests go through get, which returns the
// status and leaves the body and the error in the fixture for the checks that follow. Status 0
// stands for a transfer that failed, and any real HTTP status, even 404 or 503, comes with an
// empty error.
class HttpClientTransfer : public ::testing::Test {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so no test runs with missing files
    // or without libcurl.
    void SetUp() override {
        ASSERT_TRUE(test::writeFile(root.file("manifest"), "VESKHUB1\nsite\thttps://example.invalid\n"));
        // The letters repeat every 26 bytes, so index 26 is 'a' again and the last index, 1048575,
        // is 'v'. A body of one repeated byte would not show pieces arriving out of order.
        for (std::size_t i = 0; i < megabyte.size(); ++i) megabyte[i] = static_cast<char>('a' + i % 26);
        ASSERT_TRUE(test::writeFile(root.file("megabyte"), megabyte));
        client.load();
        ASSERT_TRUE(client.isReady()) << client.loadErrorText();
    }

    // The default limit of 4 MiB lies well above the largest served file, so a test that leaves it
    // alone cannot fail for size. The body is replaced on each call, also after a failure, when it
    // holds whatever had been accepted.
    long get(const CatalogueServer& server, const std::string& path, std::size_t maxBytes = 4 * 1048576,
             long timeoutSeconds = 60) {
        std::vector<std::uint8_t> bytes;
        const long status = fetchInto(client, server.url(path), bytes, error, timeoutSeconds, maxBytes);
        body.assign(bytes.begin(), bytes.end());
        return status;
    }

    // As a fixture member the directory outlives the servers, which are locals of the test bodies
    // and serve from it.
    test::TempDir root{"vesk-catalogue"};
    // The size is set here because SetUp only overwrites by index. The limit test relies on
    // exactly 1048576 bytes.
    std::string megabyte = std::string(1048576, '\0');
    HttpClient client{CatalogueServer::caBundlePath()};
    std::string body, error;
};

TEST_F(HttpClientTransfer, AnAnswer200GivesItsBodyAndNoError) {
    CatalogueServer server(root.path());
    ASSERT_TRUE(server.isRunning()) << server.startError();
    EXPECT_EQ(get(server, "/manifest"), 200) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(body, "VESKHUB1\nsite\thttps://example.invalid\n");
    const auto log = server.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].userAgent, "VeskHub/1.0 (MPC)");
}

TEST_F(HttpClientTransfer, OtherStatusesComeBackWithTheirBodyAndNoError) {
    CatalogueServer server(root.path());
    ASSERT_TRUE(server.isRunning()) << server.startError();
    EXPECT_EQ(get(server, "/no-such-file"), 404);
    EXPECT_EQ(error, "");
    EXPECT_EQ(body, "Not found: /no-such-file\n");

    // The list holds a single status, so it covers one request: the next get of the same path is
    // answered 200 again.
    server.setStatuses("/manifest", {503});
    EXPECT_EQ(get(server, "/manifest"), 503);
    EXPECT_EQ(error, "");
    EXPECT_EQ(body, "503 Service Unavailable\n");
    EXPECT_EQ(get(server, "/manifest"), 200);
}

TEST_F(HttpClientTransfer, ABodyOfExactlyTheLimitPassesAndOneByteMoreFails) {
    CatalogueServer server(root.path());
    ASSERT_TRUE(server.isRunning()) << server.startError();
    EXPECT_EQ(get(server, "/megabyte", 1048576), 200) << error;
    EXPECT_EQ(body, megabyte);

    // The limit is inclusive: 1048576 bytes pass under a limit of 1048576, and a limit of 1048575
    // turns the same answer into status 0.
    EXPECT_EQ(get(server, "/megabyte", 1048575), 0);
    EXPECT_EQ(error, "file too big");
    EXPECT_LE(body.size(), 1048575u);
    // What was accepted before the refusal stays in the body and must be an unaltered start of the
    // file. How much that is depends on the pieces libcurl delivers, so no exact length is
    // expected.
    EXPECT_EQ(body, megabyte.substr(0, body.size()));
    // The server did answer 200; the limit alone failed the transfer.
    EXPECT_EQ(server.requests().back().status, 200);
}

TEST_F(HttpClientTransfer, FiveRedirectsAreFollowedAndASixthIsRefused) {
    CatalogueServer server(root.path());
    ASSERT_TRUE(server.isRunning()) << server.startError();
    ServerAnswer five, six;
    five.redirects = 5;
    six.redirects = 6;
    server.setAnswer("/manifest", five);
    EXPECT_EQ(get(server, "/manifest"), 200) << error;
    EXPECT_EQ(body, "VESKHUB1\nsite\thttps://example.invalid\n");
    // Five redirect answers plus the final 200 make six requests.
    EXPECT_EQ(server.requests().size(), 6u);

    // The log is emptied so that the second count starts from zero. It also ends at six, but there
    // all six answers are redirects and the seventh request is never sent.
    server.clearRequests();
    server.setAnswer("/manifest", six);
    EXPECT_EQ(get(server, "/manifest"), 0);
    EXPECT_NE(error, "");
    EXPECT_NE(error, "network error");        // libcurl's own words
    EXPECT_EQ(server.requests().size(), 6u);  // the sixth redirect is never followed
}

TEST_F(HttpClientTransfer, ARedirectToPlainHttpIsNotFollowed) {
    CatalogueServer server(root.path());
    ASSERT_TRUE(server.isRunning()) << server.startError();
    test::PlainListener plain;
    ASSERT_TRUE(plain.isListening());
    ServerAnswer toPlain;
    toPlain.location = plain.url("/manifest");
    server.setAnswer("/manifest", toPlain);
    // Were the hop followed, the listener would take the connection and the
    // transfer would wait for an answer until this limit.
    EXPECT_EQ(get(server, "/manifest", 4 * 1048576, 20), 0);
    EXPECT_NE(error, "");
    // A timeout would also give status 0, so its wording is ruled out to show that the hop was
    // refused and not tried.
    EXPECT_EQ(error.find("timed out"), std::string::npos) << error;
    EXPECT_FALSE(plain.wasConnected());
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpClientTransfer, ARedirectLoopEndsInAnError) {
    CatalogueServer server(root.path());
    ASSERT_TRUE(server.isRunning()) << server.startError();
    ServerAnswer loop;
    loop.redirectLoop = true;
    server.setAnswer("/manifest", loop);
    EXPECT_EQ(get(server, "/manifest"), 0);
    EXPECT_NE(error, "");
}

TEST_F(HttpClientTransfer, ACertificateFromAnUnknownAuthorityIsRefusedBeforeAnyRequest) {
    CatalogueServer server(root.path(), ServerCertificate::OtherAuthority);
    ASSERT_TRUE(server.isRunning()) << server.startError();
    EXPECT_EQ(get(server, "/manifest"), 0);
    EXPECT_NE(error, "");
    EXPECT_TRUE(body.empty());
    // The empty log shows that the refusal came in the handshake, before the path was sent.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClientTransfer, ACertificateForAnotherHostIsRefusedBeforeAnyRequest) {
    CatalogueServer server(root.path(), ServerCertificate::OtherHost);
    ASSERT_TRUE(server.isRunning()) << server.startError();
    EXPECT_EQ(get(server, "/manifest"), 0);
    EXPECT_NE(error, "");
    EXPECT_TRUE(server.requests().empty());
}

// With the client's own name lookup (as on a libcurl without quick exit) a
// transfer is as ever: the URL's name looked up, the certificate checked
// against that name.
TEST_F(HttpClientTransfer, TheClientsOwnNameLookupKeepsTheCertificateCheck) {
    // The trusted round shows that a transfer with this lookup can succeed, so the failure in the
    // other round is not the lookup's doing.
    for (const ServerCertificate certificate : {ServerCertificate::Trusted, ServerCertificate::OtherHost}) {
        const bool trusted = certificate == ServerCertificate::Trusted;
        SCOPED_TRACE(trusted ? "trusted" : "another host's certificate");
        CatalogueServer server(root.path(), certificate);
        ASSERT_TRUE(server.isRunning()) << server.startError();
        // The URL must carry a name and not an IP address, or there would be nothing to look up.
        ASSERT_EQ(server.origin().rfind("https://localhost:", 0), 0u);
        HttpClient ownLookup(CatalogueServer::caBundlePath());
        ownLookup.lookUpNamesItself();
        TransferStop stop;
        FetchRequest request;
        request.stop = &stop;
        std::vector<std::uint8_t> bytes;
        EXPECT_EQ(fetchInto(ownLookup, server.url("/manifest"), bytes, error, 60, 1024, request), trusted ? 200 : 0);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), trusted ? "VESKHUB1\nsite\thttps://example.invalid\n" : "");
        EXPECT_EQ(server.requests().size(), trusted ? 1u : 0u);
    }
}

// The bundle path names no file. The test server's certificate must then be refused, since a
// missing bundle may not switch the check off.
TEST_F(HttpClientTransfer, WithoutTheBundleFileTheDefaultStoreStillChecksThePeer) {
    CatalogueServer server(root.path());
    ASSERT_TRUE(server.isRunning()) << server.startError();
    HttpClient withoutBundle(root.file("no-such-bundle.pem"));
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(fetchInto(withoutBundle, server.url("/manifest"), bytes, error, 60, 1024), 0);
    EXPECT_NE(error, "");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClientTransfer, ABodyCutShortFailsTheTransfer) {
    CatalogueServer server(root.path());
    ASSERT_TRUE(server.isRunning()) << server.startError();
    ServerAnswer cut;
    cut.cut = 100;
    server.setAnswer("/megabyte", cut);
    EXPECT_EQ(get(server, "/megabyte"), 0);
    EXPECT_NE(error, "");
    // The file is far below the default limit, so the failure has to come from the incomplete body
    // and not from its size.
    EXPECT_NE(error, "file too big");
}

TEST_F(HttpClientTransfer, AServerSlowerThanTheTimeLimitFailsTheTransfer) {
    CatalogueServer server(root.path());
    ASSERT_TRUE(server.isRunning()) << server.startError();
    ServerAnswer slow;
    // The delay is far longer than the one second allowed below, so the limit strikes first.
    slow.delaySeconds = 30;
    server.setAnswer("/manifest", slow);
    EXPECT_EQ(get(server, "/manifest", 1024, 1), 0);
    // On a slow machine the limit may already strike during the TLS handshake.
    EXPECT_TRUE(error.find("timed out") != std::string::npos || error.find("timeout") != std::string::npos) << error;
}

TEST_F(HttpClientTransfer, NoServerListeningGivesStatus0AndLibcurlsText) {
    CatalogueServer server(root.path());
    ASSERT_TRUE(server.isRunning()) << server.startError();
    // The URL is taken while the server still runs, because it has to name the port that stop then
    // closes.
    const std::string url = server.url("/manifest");
    server.stop();
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(fetchInto(client, url, bytes, error, 60, 1024), 0);
    EXPECT_NE(error, "");
    EXPECT_NE(error, "network error");
}

}  // namespace
}  // namespace vesk
