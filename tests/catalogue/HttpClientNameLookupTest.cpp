// The client's own name lookup, used where a stopped libcurl would wait for
// its resolver thread: the addresses handed to libcurl, the ends of a lookup
// (found, not found, stopped, out of time) against the recording stand-in,
// with name servers of the test's own network namespaces.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "catalogue/HttpClient.h"
#include "catalogue/TransferSession.h"
#include "catalogue/TransferStop.h"
#include "tests/catalogue/FakeCurl.h"
#include "tests/support/NoNetwork.h"
#include "tests/support/SilentNameServer.h"
#include "tests/support/TempDir.h"

namespace vesk {
namespace {

using LookupClock = std::chrono::steady_clock;

FakeCurlState& lookupFake() {
    void* library = dlopen(VESK_FAKE_CURL, RTLD_NOW);
    if (library == nullptr) {
        ADD_FAILURE() << dlerror();
        std::abort();
    }
    return *reinterpret_cast<FakeCurlState* (*)()>(dlsym(library, "fakeCurlState"))();
}

// The options of the last transfer with that number, in order.
std::vector<FakeCurlOption> optionsNumbered(const FakeCurlState& fake, int number) {
    std::vector<FakeCurlOption> found;
    for (const FakeCurlOption& option : fake.options)
        if (option.option == number) found.push_back(option);
    return found;
}

long long millisecondsFrom(LookupClock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(LookupClock::now() - start).count();
}

class HttpClientNameLookup : public ::testing::Test {
protected:
    void SetUp() override { fake.resetScript(); }

    FetchResult fetchWith(HttpClient& client, const std::string& url, long timeoutMilliseconds = 20000) {
        client.libraryNames = {VESK_FAKE_CURL};
        FetchRequest request;
        request.url = url;
        request.timeoutMilliseconds = timeoutMilliseconds;
        request.maxBytes = 1024;
        request.stop = &stop;
        return client.fetch(request, body);
    }

    FakeCurlState& fake = lookupFake();
    TransferStop stop;
    std::vector<std::uint8_t> body;
};

// Only where libcurl's stop would wait (or the setting says so) and there is
// a name to look up: libcurl is handed its addresses for the URL's host and
// port, and the list is taken back and freed once the transfer ended.
TEST_F(HttpClientNameLookup, LibcurlIsHandedTheAddressesOnlyWhereItsStopWouldWait) {
    const struct {
        const char* name;
        bool quickExit;
        bool always;
        const char* url;
        const char* entry;  // the start of the list's entry; empty: none
    } cases[] = {
        {"no quick exit", false, false, "https://localhost:8443/api/hub/manifest", "localhost:8443:"},
        {"the port of the scheme", false, false, "https://localhost/pkg/a.vpk", "localhost:443:"},
        {"user and query", false, false, "https://someone@localhost:9443?x=1", "localhost:9443:"},
        {"the setting", true, true, "https://localhost:8443/api/hub/manifest", "localhost:8443:"},
        {"quick exit", true, false, "https://localhost:8443/api/hub/manifest", ""},
        {"an IPv4 address", false, false, "https://127.0.0.1:8443/api/hub/manifest", ""},
        {"an IPv6 address", false, false, "https://[::1]:8443/api/hub/manifest", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.resetScript();
        fake.refusedOption = c.quickExit ? 0 : 322;
        fake.status = 200;
        fake.chunks = {"ok"};
        const int frees = fake.slistFrees;
        HttpClient client("/nonexistent/ca.pem");
        if (c.always) client.lookUpNamesItself();
        const FetchResult result = fetchWith(client, c.url);
        EXPECT_EQ(result.status, 200);
        EXPECT_EQ(std::string(body.begin(), body.end()), "ok");
        const std::vector<FakeCurlOption> resolve = optionsNumbered(fake, 10203);
        if (std::string(c.entry).empty()) {
            EXPECT_TRUE(resolve.empty());
            EXPECT_EQ(fake.slistFrees, frees);
            continue;
        }
        ASSERT_EQ(resolve.size(), 2u);
        EXPECT_EQ(resolve[0].text.rfind(c.entry, 0), 0u) << resolve[0].text;
        const std::string addresses = "," + resolve[0].text.substr(std::string(c.entry).size()) + ",";
        EXPECT_NE(addresses.find(",127.0.0.1,"), std::string::npos) << resolve[0].text;
        EXPECT_EQ(resolve[1].pointer, nullptr) << "the list is taken back before it is freed";
        EXPECT_EQ(fake.slistFrees, frees + 1);
        // What the lookup took comes off the connect limit.
        const std::vector<FakeCurlOption> connectLimit = optionsNumbered(fake, 156);
        ASSERT_EQ(connectLimit.size(), 1u);
        EXPECT_GT(connectLimit[0].number, 0);
        EXPECT_LE(connectLimit[0].number, 10000);
    }
}

// The transfers of one session share the first one's lookup per host and
// port; the next session looks up afresh.
TEST_F(HttpClientNameLookup, ASessionKeepsItsLookupForItsHostAndPort) {
    fake.refusedOption = 322;
    fake.status = 200;
    HttpClient client("/nonexistent/ca.pem");
    {
        TransferSession session(client, stop);
        EXPECT_EQ(fetchWith(client, "https://localhost:8443/a").status, 200);
        EXPECT_EQ(optionsNumbered(fake, 156).size(), 1u);
        EXPECT_EQ(fetchWith(client, "https://localhost:8443/b").status, 200);
        ASSERT_FALSE(optionsNumbered(fake, 10203).empty());
        EXPECT_EQ(optionsNumbered(fake, 10203)[0].text.rfind("localhost:8443:", 0), 0u);
        EXPECT_TRUE(optionsNumbered(fake, 156).empty()) << "looked up again";
        EXPECT_EQ(fetchWith(client, "https://localhost:9443/c").status, 200);
        ASSERT_FALSE(optionsNumbered(fake, 10203).empty());
        EXPECT_EQ(optionsNumbered(fake, 10203)[0].text.rfind("localhost:9443:", 0), 0u);
        EXPECT_EQ(optionsNumbered(fake, 156).size(), 1u);
    }
    EXPECT_EQ(fetchWith(client, "https://localhost:8443/a").status, 200);
    EXPECT_EQ(optionsNumbered(fake, 156).size(), 1u);
}

// A name the system cannot find ends the transfer as libcurl's own failed
// lookup would: no network, its code and words; libcurl is not asked.
TEST_F(HttpClientNameLookup, ANameNotFoundIsNoNetworkWithoutAskingLibcurl) {
    fake.refusedOption = 322;
    HttpClient client("/nonexistent/ca.pem");
    const int performs = fake.performCalls;
    FetchResult result;
    std::string error;
    ASSERT_TRUE(
        test::runWithoutNetwork([&] { result = fetchWith(client, "https://catalogue.example.invalid/m"); }, error))
        << error;
    EXPECT_EQ(result.failure, FetchFailure::noNetwork);
    EXPECT_EQ(result.curlCode, 6);
    EXPECT_EQ(result.detail, "Could not resolve host: catalogue.example.invalid");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(fake.performCalls, performs);
}

// A name server that never answers: a stop ends the wait at once, and the
// transfer's time limit ends it as libcurl's own lookup would (timed out,
// its code and words). The lookup's thread is left to end on its own.
TEST_F(HttpClientNameLookup, AStopOrTheTimeLimitEndsTheWaitForASilentNameServer) {
    fake.refusedOption = 322;
    HttpClient client("/nonexistent/ca.pem");
    const int performs = fake.performCalls;
    test::TempDir scratch;
    std::string error;
    const bool ran = test::runWithSilentNameServer(
        scratch.file("resolv.conf"),
        [&](int silent) {
            LookupClock::time_point requested{};
            bool lookingItself = false;
            std::thread stopper([&] {
                if (!test::waitForQuery(silent, std::chrono::seconds(30))) return;
                lookingItself = test::threadNamed("vesk-lookup");
                requested = LookupClock::now();
                stop.request();
            });
            const FetchResult stopped = fetchWith(client, "https://catalogue.vesk.test/api/hub/manifest");
            const long long afterRequest = millisecondsFrom(requested);
            stopper.join();
            EXPECT_TRUE(lookingItself);
            EXPECT_EQ(stopped.failure, FetchFailure::stopped);
            EXPECT_EQ(stopped.detail, "transfer stopped");
            EXPECT_LT(afterRequest, 300) << "the wait outlived the stop";

            stop.clear();
            const LookupClock::time_point start = LookupClock::now();
            const FetchResult late = fetchWith(client, "https://catalogue.vesk.test/api/hub/manifest", 400);
            const long long took = millisecondsFrom(start);
            EXPECT_EQ(late.failure, FetchFailure::timedOut);
            EXPECT_EQ(late.curlCode, 28);
            EXPECT_EQ(late.detail.rfind("Resolving timed out after ", 0), 0u) << late.detail;
            EXPECT_GE(took, 400);
            EXPECT_LT(took, 5000);
        },
        error);
    ASSERT_TRUE(ran) << error;
    EXPECT_EQ(fake.performCalls, performs);
}

}  // namespace
}  // namespace vesk
