/*
 * Runs a Python HTTPS server as a child process and steers it through files in a private work
 * folder. Fault rules are kept in rules_ as ready JSON and written out in full to control.json on
 * each change, while requests.log is read back and parsed on each query. Start-up has a fixed
 * order: certificates, control file, stdin pipe, process, then a wait for the port file, from
 * which the origin is built. One non-recursive mutex guards the rules and the log offset; the
 * setters built on setSequence() and the counters built on requests() leave the locking to those
 * two.
 */
#include "tests/support/CatalogueServer.h"

#include <algorithm>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "tests/support/TestCertificates.h"
#include "tests/support/TestClock.h"
#include "tests/support/TestFiles.h"

namespace vesk::test {

namespace {

// Quotes text as a JSON string. The loop variable is unsigned so that bytes from 0x80 up are not
// taken for negative values below 0x20; they pass through unchanged, which keeps UTF-8 intact.
std::string jsonText(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

// Writes the status always and the other fields only where they differ from their defaults, so a
// plain ServerAnswer becomes {"status": 0}.
std::string jsonAnswer(const ServerAnswer& answer) {
    std::ostringstream out;
    // 17 significant digits let a double survive the trip through text exactly.
    out.precision(17);
    out << "{\"status\": " << answer.status;
    // hasBody decides, not the text: an empty body is a valid answer and differs from sending the
    // file.
    if (answer.hasBody) out << ", \"body\": " << jsonText(answer.body);
    if (answer.shorten) out << ", \"shorten\": " << answer.shorten;
    if (answer.extend) out << ", \"extend\": " << answer.extend;
    if (answer.cut) out << ", \"cut\": " << answer.cut;
    if (answer.reset) out << ", \"reset\": true";
    if (answer.delaySeconds > 0) out << ", \"delay\": " << answer.delaySeconds;
    if (answer.stallSeconds > 0) out << ", \"stall\": " << answer.stallSeconds;
    if (!answer.stallFile.empty()) out << ", \"stall_file\": " << jsonText(answer.stallFile);
    if (answer.redirects) out << ", \"redirects\": " << answer.redirects;
    if (answer.redirectLoop) out << ", \"loop\": true";
    if (!answer.location.empty()) out << ", \"location\": " << jsonText(answer.location);
    // Zero is a real value here (close before the first body byte), so the unset state is -1 and
    // the test is >= 0.
    if (answer.dropAfter >= 0) out << ", \"drop\": " << answer.dropAfter;
    if (answer.range == RangeMode::Ignore) out << ", \"range\": \"ignore\"";
    if (answer.range == RangeMode::Wrong) out << ", \"range\": \"wrong\"";
    if (answer.range == RangeMode::Unsatisfiable) out << ", \"range\": \"unsatisfiable\"";
    if (answer.piece) out << ", \"piece\": " << answer.piece;
    if (!answer.retryAfter.empty()) out << ", \"retry_after\": " << jsonText(answer.retryAfter);
    if (answer.outageSeconds > 0) out << ", \"outage\": " << answer.outageSeconds;
    if (answer.refuse) out << ", \"refuse\": true";
    if (!answer.holdFile.empty()) out << ", \"hold\": " << jsonText(answer.holdFile);
    out << "}";
    return out.str();
}

// Statuses 500 and 200 followed by a default answer give {"sequence": [{"status": 500}, {"status":
// 200}], "then": {"status": 0}}.
std::string jsonRule(const std::vector<ServerAnswer>& sequence, const ServerAnswer& then) {
    std::string out = "{\"sequence\": [";
    for (std::size_t i = 0; i < sequence.size(); ++i) out += (i ? ", " : "") + jsonAnswer(sequence[i]);
    return out + "], \"then\": " + jsonAnswer(then) + "}";
}

}  // namespace

ServerAnswer ServerAnswer::withStatus(int status) {
    ServerAnswer answer;
    answer.status = status;
    return answer;
}

ServerAnswer ServerAnswer::withBody(int status, std::string body) {
    ServerAnswer answer;
    answer.status = status;
    answer.hasBody = true;
    answer.body = std::move(body);
    return answer;
}

std::string CatalogueServer::caBundlePath() { return testCaBundlePath(); }

// A failed start does not throw: the object stays usable for startError(), and stop() releases
// whatever start() had already opened.
CatalogueServer::CatalogueServer(std::string rootFolder, ServerCertificate certificate)
    : root_(std::move(rootFolder)), work_("vesk-test-server") {
    if (!start(certificate)) {
        ADD_FAILURE() << "catalogue server did not start: " << startError_;
        stop();
    }
}

CatalogueServer::~CatalogueServer() { stop(); }

// Returns false with startError_ set at the first step that fails. It does not clean up the pipe
// or the process once they are stored in members; the constructor's stop() does that.
bool CatalogueServer::start(ServerCertificate certificate) {
    const TestCertificates* certificates = nullptr;
    if (!testCertificates(certificates, startError_)) return false;
    if (work_.path().empty()) {
        startError_ = "cannot create the server's temporary folder";
        return false;
    }
    std::string cert = certificates->trustedCert, key = certificates->trustedKey;
    if (certificate == ServerCertificate::OtherAuthority)
        cert = certificates->otherAuthorityCert, key = certificates->otherAuthorityKey;
    else if (certificate == ServerCertificate::OtherHost)
        cert = certificates->otherHostCert, key = certificates->otherHostKey;
    else if (certificate == ServerCertificate::Expired)
        cert = certificates->expiredCert, key = certificates->expiredKey;

    // Written before the launch so that the file named by --control is there from the server's
    // first moment. With no rules yet it holds an empty "paths" object.
    writeControl();
    const std::string portFile = work_.file("port");
    // -I -S: the server needs only the standard library; the site packages'
    // start-up hooks would cost every start.
    std::vector<std::string> arguments{VESK_TEST_PYTHON,
                                       "-I",
                                       "-S",
                                       VESK_TEST_SERVER_SCRIPT,
                                       "--root",
                                       root_,
                                       "--cert",
                                       cert,
                                       "--key",
                                       key,
                                       "--port-file",
                                       portFile,
                                       "--control",
                                       work_.file("control.json"),
                                       "--log",
                                       work_.file("requests.log"),
                                       "--parent-pid",
                                       std::to_string(getpid()),
                                       "--exit-on-stdin-eof"};
    // The server's stdin is a pipe only we hold (close-on-exec, so other
    // programs we start do not keep it open): when this process ends, however
    // it ends, the server reads end-of-file and exits.
    int stdinPipe[2];
    if (pipe2(stdinPipe, O_CLOEXEC) != 0) {
        startError_ = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    ServerLaunch launch;
    launch.argv = arguments;
    launch.input = stdinPipe[0];
    // serverOutput() reads this file, which is how the failure messages below can quote what the
    // server printed.
    launch.outputPath = work_.file("server.out");
    const bool started = process_.start(launch, startError_);
    // Our copy of the read end has no use after the launch, whether or not it succeeded.
    close(stdinPipe[0]);
    if (!started) {
        close(stdinPipe[1]);
        return false;
    }
    // Stored before the wait, so that stop() closes the write end if one of the later checks
    // fails.
    stdinPipe_ = stdinPipe[1];

    // The port file appears, complete, once the server listens.
    const ServerWait wait = process_.waitUntil(
        [&] {
            std::string text;
            // The final newline marks a complete number: without it, "4312" could be taken for the
            // port while "43127" is still being written.
            if (!readFile(portFile, text) || text.empty() || text.back() != '\n') return false;
            port_ = std::atoi(text.c_str());
            return true;
        },
        60);
    if (wait == ServerWait::exited) {
        startError_ = "server exited at start: " + serverOutput();
        return false;
    }
    if (wait == ServerWait::timedOut) {
        startError_ = "server did not report its port: " + serverOutput();
        return false;
    }
    // atoi gives 0 for text that is not a number, so such a port file ends here too.
    if (port_ <= 0) {
        startError_ = "server reported no usable port";
        return false;
    }
    origin_ = "https://localhost:" + std::to_string(port_);
    return true;
}

// Closing the pipe first gives the server its end-of-file before the process is stopped. Setting
// the member to -1 keeps a second call, such as the destructor's after an explicit stop(), from
// closing an unrelated descriptor that got the same number.
void CatalogueServer::stop() {
    if (stdinPipe_ >= 0) {
        close(stdinPipe_);
        stdinPipe_ = -1;
    }
    process_.stop();
}

// The caller holds mutex_, except start(), which runs inside the constructor before another thread
// can know the object. Paths are quoted here, but each rule is already JSON and goes in as it is.
void CatalogueServer::writeControl() {
    std::string text = "{\"paths\": {";
    for (std::size_t i = 0; i < rules_.size(); ++i)
        text += (i ? ", " : "") + jsonText(rules_[i].first) + ": " + rules_[i].second;
    text += "}}\n";
    if (!replaceFile(work_.file("control.json"), text)) ADD_FAILURE() << "cannot write the server's control file";
}

// Keeps one entry for each path: a second call for the same path replaces its rule, so the JSON
// object never gets a duplicate key. The lock covers both the list and the file, so that two
// callers cannot write them in different orders.
void CatalogueServer::setSequence(const std::string& path, const std::vector<ServerAnswer>& sequence,
                                  const ServerAnswer& then) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string rule = jsonRule(sequence, then);
    bool found = false;
    for (auto& entry : rules_) {
        if (entry.first == path) {
            entry.second = rule;
            found = true;
        }
    }
    if (!found) rules_.emplace_back(path, rule);
    writeControl();
}

// With an empty sequence, "then" applies from the first request on. No lock here, since
// setSequence() takes the mutex and it must not be locked twice.
void CatalogueServer::setAnswer(const std::string& path, const ServerAnswer& answer) { setSequence(path, {}, answer); }

void CatalogueServer::setStatuses(const std::string& path, const std::vector<int>& statuses) {
    std::vector<ServerAnswer> sequence;
    for (int status : statuses) sequence.push_back(ServerAnswer::withStatus(status));
    setSequence(path, sequence);
}

void CatalogueServer::clearFaults() {
    std::lock_guard<std::mutex> lock(mutex_);
    rules_.clear();
    writeControl();
}

// Reads the log afresh on each call and parses what lies beyond logOffset_. A line has five fields
// split by tabs: path, status, user agent, client port and range.
std::vector<ServerRequest> CatalogueServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string log = readFile(work_.file("requests.log"));
    std::vector<ServerRequest> result;
    // Clamped to the log's size, so a log that is empty or could not be read gives an empty list.
    std::size_t start = logOffset_ < log.size() ? static_cast<std::size_t>(logOffset_) : log.size();
    // Only lines ended by a newline count; one still being written is left for a later call.
    for (std::size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = log.substr(start, end - start);
        const std::size_t tab1 = line.find('\t');
        // A failed search is passed along instead of searched from again: npos + 1 wraps to 0 and
        // would find the first tab a second time.
        const std::size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
        const std::size_t tab3 = tab2 == std::string::npos ? tab2 : line.find('\t', tab2 + 1);
        const std::size_t tab4 = tab3 == std::string::npos ? tab3 : line.find('\t', tab3 + 1);
        if (tab4 == std::string::npos) continue;
        ServerRequest request;
        request.path = line.substr(0, tab1);
        // For "/a", 200, "x", 40000 and "bytes=5-" the tabs are at 2, 6, 8 and 14: the status is
        // the 3 characters from 3, the port the 5 from 9.
        request.status = std::atoi(line.substr(tab1 + 1, tab2 - tab1 - 1).c_str());
        request.userAgent = line.substr(tab2 + 1, tab3 - tab2 - 1);
        request.clientPort = std::atoi(line.substr(tab3 + 1, tab4 - tab3 - 1).c_str());
        request.range = line.substr(tab4 + 1);
        result.push_back(request);
    }
    return result;
}

std::size_t CatalogueServer::requestCount(const std::string& path) const {
    std::size_t count = 0;
    for (const ServerRequest& request : requests()) count += request.path == path ? 1 : 0;
    return count;
}

// Counts distinct client ports, since requests sent over one connection share theirs.
std::size_t CatalogueServer::connectionCount() const {
    std::vector<int> ports;
    for (const ServerRequest& request : requests())
        if (std::find(ports.begin(), ports.end(), request.clientPort) == ports.end())
            ports.push_back(request.clientPort);
    return ports.size();
}

// Leaves the log file alone, as the server writes to it, and just remembers its present size as
// the place where requests() begins.
void CatalogueServer::clearRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    logOffset_ = readFile(work_.file("requests.log")).size();
}

std::string CatalogueServer::serverOutput() const { return readFile(work_.file("server.out")); }

}  // namespace vesk::test
