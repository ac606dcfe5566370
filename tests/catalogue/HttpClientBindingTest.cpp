// Binding libcurl at run time and driving one transfer, against a stand-in
// library that records every call, and against libraries that are missing or
// lack entry points.
#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <thread>

#include "catalogue/HttpClient.h"
#include "catalogue/TransferStop.h"
#include "tests/catalogue/FakeCurl.h"
#include "tests/support/FetchInto.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"

namespace vesk {
namespace {

using test::fetchInto;
using test::TempDir;

// Drives the client through whole transfers and checks what it asked of libcurl and what it
// reported back. The fixture opens the same library file the client binds, so script and records
// are one shared state: a test fills the script, fetches, then reads the recorded options and
// counts. Resetting the script leaves the call counters alone, so tests compare them with a value
// taken beforehand. Library names must be set before the first load or fetch, because a client
// binds once and keeps the outcome, good or bad. The minimal library and the socket tests stand
// apart from that fixture.
const std::string noLibrary = "This MPC has no network library (libcurl): Vesk Hub cannot work on it yet.";
const std::string incomplete = "Network library incomplete on this MPC.";

// Opening a file that is already loaded gives the same library again, so this reaches the very
// state the client's calls change. The library is not closed here, which keeps the returned
// reference valid after the function ends.
FakeCurlState& fakeState(const char* library) {
    void* handle = dlopen(library, RTLD_NOW);
    if (handle == nullptr) {
        ADD_FAILURE() << dlerror();
        // There is no state to refer to without the library, and a recorded failure alone would
        // let the function run on to a null handle.
        std::abort();
    }
    auto get = reinterpret_cast<FakeCurlState* (*)()>(dlsym(handle, "fakeCurlState"));
    return *get();
}

std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Members are initialised in the order they are declared: the folder must come before the CA path
// made from it, and the path before the client that takes it.
class HttpClientBinding : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::writeFile(caFile, "not really a bundle\n"));
        fake.resetScript();
        client.libraryNames = {VESK_FAKE_CURL};
    }

    // Gives the HTTP status, or 0 when the transfer failed, with the reason in error. The 20 is
    // the time limit in seconds.
    long fetch(std::size_t maxBytes = 1024) { return fetchInto(client, url, body, error, 20, maxBytes); }

    TempDir folder;
    const std::string caFile = folder.file("ca.pem");
    const std::string url = "https://catalogue.example.invalid/api/hub/manifest";
    FakeCurlState& fake = fakeState(VESK_FAKE_CURL);
    HttpClient client{caFile};
    // Starts with old content, as error does, so a test can tell an emptied or replaced value from
    // one the fetch left alone.
    std::vector<std::uint8_t> body{'o', 'l', 'd'};
    std::string error = "old";
};

// Neither name can be opened, so the outcome is the missing-library text. It is kept for the
// client's whole life, and later fetches fail with it.
TEST_F(HttpClientBinding, NoLibraryUnderAnyNameIsReportedAndNeverRetried) {
    client.libraryNames = {"/nonexistent/libcurl.so.4", "libvesk-no-such-curl.so"};
    client.load();
    EXPECT_FALSE(client.isReady());
    EXPECT_EQ(client.loadErrorText(), noLibrary);

    // Even once a library is there, the binding is not attempted again.
    const int initsBefore = fake.initCalls;
    client.libraryNames = {VESK_FAKE_CURL};
    client.load();
    EXPECT_FALSE(client.isReady());
    EXPECT_EQ(fetch(), 0);
    EXPECT_EQ(error, noLibrary);
    EXPECT_TRUE(body.empty());
    // An unchanged count shows that the fetch failed before asking for a handle.
    EXPECT_EQ(fake.initCalls, initsBefore);
}

TEST_F(HttpClientBinding, ALibraryWithoutTheRequiredEntryPointsIsIncompleteAndNeverRetried) {
    // A real library that opens but has none of the curl functions, which separates an incomplete
    // library from a missing one.
    client.libraryNames = {"libz.so.1"};
    client.load();
    EXPECT_FALSE(client.isReady());
    EXPECT_EQ(client.loadErrorText(), incomplete);

    client.libraryNames = {VESK_FAKE_CURL};
    EXPECT_EQ(fetch(), 0);
    EXPECT_EQ(error, incomplete);
    EXPECT_TRUE(body.empty());
}

// The first name does not open and is passed over. The second opens and settles the matter,
// although it lacks the entry points and the third name would have served.
TEST_F(HttpClientBinding, TheFirstNameThatOpensIsKeptEvenWhenALaterOneWouldWork) {
    client.libraryNames = {"/nonexistent/libcurl.so.4", "libz.so.1", VESK_FAKE_CURL};
    client.load();
    EXPECT_FALSE(client.isReady());
    EXPECT_EQ(client.loadErrorText(), incomplete);
}

TEST_F(HttpClientBinding, DefaultNamesAreTheFourLibcurlNamesInOrder) {
    HttpClient fresh(caFile);
    EXPECT_EQ(fresh.libraryNames,
              (std::vector<std::string>{"libcurl.so.4", "/usr/lib/libcurl.so.4", "/lib/libcurl.so.4", "libcurl.so"}));
}

TEST_F(HttpClientBinding, GlobalInitRunsOnceWithAllFlagsHoweverOftenLoadIsCalled) {
    const int before = fake.globalInitCalls;
    // Loads from two threads at once, so the binding has to hold under a race as well as under
    // repeated calls. The two fetches below go through the same binding again.
    std::thread other([&] { client.load(); });
    client.load();
    other.join();
    client.load();
    fake.status = 200;
    fetch();
    fetch();
    EXPECT_TRUE(client.isReady());
    EXPECT_EQ(client.loadErrorText(), "");
    EXPECT_EQ(fake.globalInitCalls, before + 1);
    EXPECT_EQ(fake.globalInitFlags, 3);
}

// The order is part of the expectation: the checks below pick options by position, so an option
// added or moved in the client shifts their indexes.
TEST_F(HttpClientBinding, ATransferSetsExactlyTheFourteenOptionsInOrder) {
    fake.status = 200;
    // A limit of 300 seconds must arrive as 300000 in option 155, which shows the conversion to
    // milliseconds.
    EXPECT_EQ(fetchInto(client, url, body, error, 300, 1024), 200);
    ASSERT_EQ(fake.options.size(), 14u);
    std::vector<int> numbers;
    for (const FakeCurlOption& option : fake.options) numbers.push_back(option.option);
    EXPECT_EQ(numbers,
              (std::vector<int>{10002, 99, 182, 52, 68, 78, 155, 10018, 10010, 20011, 10001, 10065, 20079, 10029}));
    EXPECT_EQ(fake.options[0].text, url);
    EXPECT_EQ(fake.options[1].number, 1);       // no signals
    EXPECT_EQ(fake.options[2].number, 2);       // redirects only to HTTPS
    EXPECT_EQ(fake.options[3].number, 1);       // follow redirects
    EXPECT_EQ(fake.options[4].number, 5);       // at most five of them
    EXPECT_EQ(fake.options[5].number, 10);      // connect time limit
    EXPECT_EQ(fake.options[6].number, 300000);  // the caller's time limit, in milliseconds
    EXPECT_EQ(fake.options[7].text, "VeskHub/1.0 (MPC)");
    EXPECT_NE(fake.options[8].pointer, nullptr);
    EXPECT_NE(fake.options[9].pointer, nullptr);
    EXPECT_NE(fake.options[10].pointer, nullptr);
    EXPECT_EQ(fake.options[11].text, caFile);
    EXPECT_NE(fake.options[12].pointer, nullptr);  // the answer's headers: status, Content-Range, Retry-After
    EXPECT_NE(fake.options[13].pointer, nullptr);
    // A transfer that succeeded is asked for its status alone, not for the error number of a
    // failed connect.
    EXPECT_EQ(fake.infoRequests, (std::vector<int>{0x200002}));
    EXPECT_TRUE(fake.cleanedUpSameHandle);
}

// The refusal does not fail the transfer. The client turns redirects off instead, so option 52
// carries 0 here where it carries 1 in the usual case.
TEST_F(HttpClientBinding, NoRedirectIsFollowedWhenTheyCannotBeKeptToHttps) {
    fake.refusedOption = 182;  // a libcurl that does not know the option
    fake.status = 200;
    EXPECT_EQ(fetchInto(client, url, body, error, 300, 1024), 200);
    ASSERT_GE(fake.options.size(), 4u);
    EXPECT_EQ(fake.options[2].option, 182);
    EXPECT_EQ(fake.options[3].option, 52);
    EXPECT_EQ(fake.options[3].number, 0);
}

TEST_F(HttpClientBinding, TheCaOptionIsLeftOutWhenTheBundleIsMissing) {
    HttpClient withoutBundle(folder.file("no-such-ca.pem"));
    withoutBundle.libraryNames = {VESK_FAKE_CURL};
    fake.status = 200;
    EXPECT_EQ(fetchInto(withoutBundle, url, body, error, 20, 1024), 200);
    // One fewer than the usual fourteen. Option 20079 moves from index 12 to 11, directly after
    // 10001, because 10065 is gone.
    ASSERT_EQ(fake.options.size(), 13u);
    EXPECT_EQ(fake.options[10].option, 10001);
    EXPECT_EQ(fake.options[11].option, 20079);
}

TEST_F(HttpClientBinding, EveryTransferHasItsOwnHandleFreedAtTheEnd) {
    const int inits = fake.initCalls, cleanups = fake.cleanupCalls;
    fake.status = 200;
    fetch();
    // Makes the second transfer fail, so the counts below cover a handle freed after success and
    // one freed after failure. The info requests are cleared at each new handle and show the
    // second transfer alone.
    fake.result = 7;
    fetch();
    EXPECT_EQ(fake.initCalls, inits + 2);
    EXPECT_EQ(fake.cleanupCalls, cleanups + 2);
    EXPECT_TRUE(fake.cleanedUpSameHandle);
    // Asked even after a failure; a failed connect also asks why it failed.
    EXPECT_EQ(fake.infoRequests, (std::vector<int>{0x200002, 0x200019}));
}

// No route out or no address of our own is no network at all; a refused or
// unanswered connect found the server's address; a name not found, no network.
TEST_F(HttpClientBinding, AFailedConnectTellsNoNetworkFromNoServer) {
    // Result 7 is split by the error number: ENETUNREACH means no network, while ECONNREFUSED or 0
    // means the connect failed. The last row pairs ENETUNREACH with result 56 and still expects a
    // lost connection, so the number counts for a failed connect and not for every failure.
    const struct {
        int result;
        long osErrno;
        FetchFailure failure;
    } cases[] = {
        {7, ENETUNREACH, FetchFailure::noNetwork},
        {7, ENETDOWN, FetchFailure::noNetwork},
        {7, EADDRNOTAVAIL, FetchFailure::noNetwork},
        {7, ECONNREFUSED, FetchFailure::connectFailed},
        {7, EHOSTUNREACH, FetchFailure::connectFailed},
        {7, ETIMEDOUT, FetchFailure::connectFailed},
        {7, 0, FetchFailure::connectFailed},
        {6, 0, FetchFailure::noNetwork},
        {5, 0, FetchFailure::noNetwork},
        {56, ENETUNREACH, FetchFailure::connectionLost},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "result " << c.result << " errno " << c.osErrno);
        fake.resetScript();
        fake.result = c.result;
        fake.osErrno = c.osErrno;
        FetchRequest request;
        request.url = url;
        request.timeoutMilliseconds = 1000;
        request.maxBytes = 1024;
        // Calls the client directly, because the kind of failure is in its result, while the
        // fixture's helper passes on a status and a text.
        const FetchResult result = client.fetch(request, body);
        EXPECT_EQ(result.failure, c.failure);
        EXPECT_EQ(result.status, 0);
    }
}

TEST_F(HttpClientBinding, AHandleThatCannotBeMadeFailsTheTransfer) {
    fake.initFails = true;
    EXPECT_EQ(fetch(), 0);
    EXPECT_EQ(error, "curl init failed");
    EXPECT_TRUE(body.empty());
}

// The limit is SIZE_MAX so the size check lets the data through and the failure comes from growing
// the body. The write function has to report that as refused data, since an exception must not
// escape through a C library.
TEST_F(HttpClientBinding, MoreDataThanMemoryCanHoldFailsTheTransferInsteadOfTheProcess) {
    fake.hugeWrite = true;
    fake.status = 200;
    EXPECT_EQ(fetch(SIZE_MAX), 0);
    EXPECT_EQ(error, "Failure writing output to destination");
    EXPECT_TRUE(body.empty());
}

TEST_F(HttpClientBinding, EveryClientOfTheProcessSharesOneGlobalInit) {
    // Each hub owns a client; they all bind the same library, at any moment.
    const int before = fake.globalInitCalls;
    HttpClient second(caFile);
    HttpClient third(caFile);
    second.libraryNames = third.libraryNames = {VESK_FAKE_CURL};
    // Two clients bind at the same moment and a third follows. The count may grow by one for all
    // three, not by one for each.
    std::thread other([&] { second.load(); });
    third.load();
    client.load();
    other.join();
    EXPECT_TRUE(second.isReady());
    EXPECT_TRUE(third.isReady());
    EXPECT_EQ(fake.globalInitCalls, before + 1);
}

// Has the signature of the script's afterChunk hook, a plain function pointer, so the stop to
// request travels in the context argument.
void requestStop(void* stop) { static_cast<TransferStop*>(stop)->request(); }

TEST_F(HttpClientBinding, AStoppableTransferWatchesItsProgressAndItsSocketsAndEndsOnRequest) {
    TransferStop stop;
    FetchRequest options;
    options.stop = &stop;
    fake.status = 200;
    fake.chunks = {"ab", "cd", "ef"};
    fake.afterChunk = &requestStop;
    fake.afterChunkContext = &stop;
    EXPECT_EQ(fetchInto(client, url, body, error, 20, 1024, options), 0);
    EXPECT_EQ(error, "transfer stopped");
    EXPECT_EQ(text(body), "ab");
    EXPECT_TRUE(fake.cleanedUpSameHandle);

    // The usual fourteen options first, then the ones that let a stop through.
    ASSERT_EQ(fake.options.size(), 22u);
    std::vector<int> added;
    for (std::size_t i = 14; i < fake.options.size(); ++i) added.push_back(fake.options[i].option);
    EXPECT_EQ(added, (std::vector<int>{43, 20219, 10057, 20148, 10149, 20208, 10209, 322}));
    EXPECT_EQ(fake.options[14].number, 0);  // progress callbacks on
    for (std::size_t i = 15; i < 21; ++i) EXPECT_NE(fake.options[i].pointer, nullptr);
    EXPECT_EQ(fake.options[21].number, 1);  // a stopped name lookup is not waited for

    // Once stopped, no transfer starts at all.
    const int inits = fake.initCalls;
    // Without the hook nothing requests a stop during this fetch, so the refusal comes from the
    // earlier request, which the stop remembers.
    fake.afterChunk = nullptr;
    EXPECT_EQ(fetchInto(client, url, body, error, 20, 1024, options), 0);
    EXPECT_EQ(error, "transfer stopped");
    EXPECT_EQ(fake.initCalls, inits);
}

// The counterpart of the stoppable transfer: the same options object with no stop set leaves the
// count at fourteen.
TEST_F(HttpClientBinding, ATransferWithoutAStopSetsNoCallbackOfItsOwn) {
    fake.status = 200;
    fake.chunks = {"ab", "cd"};
    EXPECT_EQ(fetchInto(client, url, body, error, 20, 1024, FetchRequest()), 200);
    EXPECT_EQ(text(body), "abcd");
    EXPECT_EQ(fake.options.size(), 14u);
}

// A libcurl older than 7.87 refuses the quick-exit option: a stoppable
// transfer still runs, the name looked up by the client (see
// HttpClientNameLookupTest.cpp); the minimal library, without the list
// functions, leaves the lookup to libcurl.
TEST_F(HttpClientBinding, AStoppableTransferRunsOnALibcurlWithoutQuickExit) {
    TransferStop stop;
    FetchRequest options;
    options.stop = &stop;
    fake.refusedOption = 322;
    fake.status = 200;
    fake.chunks = {"ab", "cd"};
    // The client looks this name up itself, so a name the machine normally resolves on its own is
    // used instead of the fixture's invalid one.
    EXPECT_EQ(fetchInto(client, "https://localhost:8443/api/hub/manifest", body, error, 20, 1024, options), 200);
    EXPECT_EQ(text(body), "abcd");
    EXPECT_EQ(error, "");

    FakeCurlState& minimal = fakeState(VESK_FAKE_CURL_MINIMAL);
    // The fixture resets the complete library's script; this library has a state of its own and
    // needs its own reset.
    minimal.resetScript();
    minimal.refusedOption = 322;
    minimal.status = 200;
    HttpClient withoutLists(caFile);
    withoutLists.libraryNames = {VESK_FAKE_CURL_MINIMAL};
    EXPECT_EQ(fetchInto(withoutLists, "https://localhost:8443/api/hub/manifest", body, error, 20, 1024, options), 200);
    // Option 10203 takes a list, which cannot be built without the list functions, so it must not
    // be set at all.
    for (const FakeCurlOption& option : minimal.options) EXPECT_NE(option.option, 10203);
}

// A stop shuts down the sockets libcurl waits on, so a quiet server holds
// nothing up; sockets come and go only through the stop's own lock.
TEST(TransferStopTest, ARequestShutsTheLiveSocketsAndRefusesNewOnes) {
    int live[2];
    int closed[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, live), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, closed), 0);
    TransferStop stop;
    EXPECT_FALSE(stop.requested());
    ASSERT_TRUE(stop.adopt(live[0]));
    ASSERT_TRUE(stop.adopt(closed[0]));
    EXPECT_EQ(stop.release(closed[0]), 0);  // gone before the request: never touched again

    std::thread waiting([&] {
        char byte = 0;
        // Blocks until the request shuts the socket down, then reads its end.
        EXPECT_EQ(recv(live[0], &byte, 1, 0), 0);
    });
    // No wait for the thread is needed: a receive that starts after the shutdown also returns 0 at
    // once.
    stop.request();
    waiting.join();
    EXPECT_TRUE(stop.requested());
    char byte = 'x';
    // MSG_NOSIGNAL turns the broken connection into a result of -1; without it SIGPIPE would end
    // the test process.
    EXPECT_EQ(send(live[1], &byte, 1, MSG_NOSIGNAL), -1);  // the peer sees the shutdown too

    int late[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, late), 0);
    // Once a stop is requested, a new socket is refused, so a transfer cannot begin waiting on one
    // the request has already missed. Releasing the refused socket still succeeds.
    EXPECT_FALSE(stop.adopt(late[0]));
    EXPECT_EQ(stop.release(late[0]), 0);
    EXPECT_EQ(stop.release(live[0]), 0);
    close(live[1]);
    close(closed[1]);
    close(late[1]);
}

struct Outcome {
    const char* name;
    std::vector<std::string> chunks;
    int result;
    long status;
    const char* errorText;
    std::size_t maxBytes;
    long expectedStatus;
    const char* expectedError;
    const char* expectedBody;
};

// Test names show the case name, not its bytes.
void PrintTo(const Outcome& value, std::ostream* out) { *out << value.name; }

class HttpClientOutcome : public HttpClientBinding, public ::testing::WithParamInterface<Outcome> {};

// Since error begins as "old", a row that expects an empty text also proves that the fetch clears
// it.
TEST_P(HttpClientOutcome, StatusErrorAndBody) {
    const Outcome& o = GetParam();
    fake.chunks = o.chunks;
    fake.result = o.result;
    fake.status = o.status;
    fake.errorText = o.errorText;
    EXPECT_EQ(fetch(o.maxBytes), o.expectedStatus);
    EXPECT_EQ(error, o.expectedError);
    EXPECT_EQ(text(body), o.expectedBody);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HttpClientOutcome,
    ::testing::Values(
        Outcome{"Ok", {"abc", "de"}, 0, 200, "", 1024, 200, "", "abcde"},
        Outcome{"NotFoundKeepsBodyAndNoError", {"gone"}, 0, 404, "", 1024, 404, "", "gone"},
        Outcome{"ServerErrorIsAStatusNotAnError", {}, 0, 503, "", 1024, 503, "", ""},
        Outcome{"BodyOfExactlyTheLimit", {"abc", "de"}, 0, 200, "", 5, 200, "", "abcde"},
        Outcome{"OneByteOverTheLimit", {"abc", "de"}, 0, 200, "", 4, 0, "file too big", "abc"},
        Outcome{"OverflowBeatsTheErrorBuffer", {"abcdef"}, 0, 200, "", 5, 0, "file too big", ""},
        Outcome{"NoLimitToWrapAround", {"abc", "de"}, 0, 200, "", SIZE_MAX, 200, "", "abcde"},
        Outcome{"ErrorBufferText", {}, 7, 0, "Failed to connect to host", 1024, 0, "Failed to connect to host", ""},
        Outcome{"FailureAfterAnAnswerGivesNoStatus", {"ab"}, 56, 200, "Recv failure", 1024, 0, "Recv failure", "ab"},
        Outcome{"LibraryTextForTheCodeWhenTheBufferIsEmpty", {}, 28, 0, "", 1024, 0, "fake strerror 28", ""}),
    [](const ::testing::TestParamInfo<Outcome>& testCase) { return std::string(testCase.param.name); });

// A library with only the five required entry points is complete; errors then
// fall back to "network error" when libcurl gave no text of its own.
class MinimalHttpClient : public ::testing::Test {
protected:
    // This state belongs to the minimal library and is not the one the other fixture uses. The CA
    // path does not exist, so these transfers run without a bundle.
    FakeCurlState& fake = fakeState(VESK_FAKE_CURL_MINIMAL);
    HttpClient client{"/nonexistent/ca.pem"};
    std::vector<std::uint8_t> body;
    std::string error;
};

TEST_F(MinimalHttpClient, WorksWithoutTheOptionalEntryPoints) {
    fake.resetScript();
    client.libraryNames = {VESK_FAKE_CURL_MINIMAL};
    client.load();
    ASSERT_TRUE(client.isReady()) << client.loadErrorText();
    // This library has no curl_global_init to count the call; being ready is what shows that its
    // absence is accepted.
    EXPECT_EQ(fake.globalInitCalls, 0);

    fake.status = 200;
    fake.chunks = {"ok"};
    EXPECT_EQ(fetchInto(client, "https://x.invalid/", body, error, 20, 10), 200);
    EXPECT_EQ(text(body), "ok");

    fake.chunks.clear();
    // The status is still scripted as 200, but the failure must give 0. With an empty error buffer
    // and no curl_easy_strerror, the client's own text is all that remains.
    fake.result = 28;
    EXPECT_EQ(fetchInto(client, "https://x.invalid/", body, error, 20, 10), 0);
    EXPECT_EQ(error, "network error");

    // A text in the error buffer still comes first, so the general wording is used just when the
    // buffer is empty.
    fake.errorText = "Operation timed out";
    EXPECT_EQ(fetchInto(client, "https://x.invalid/", body, error, 20, 10), 0);
    EXPECT_EQ(error, "Operation timed out");
}

}  // namespace
}  // namespace vesk
