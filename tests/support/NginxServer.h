#pragma once
// A real web server for tests and benchmarks: nginx (Debian's nginx-light)
// serving a folder over HTTPS.
//
// Contract:
// - The constructor starts nginx on listenAddress (127.0.0.1 unless told)
//   at a free port it picks, with the test CA's "localhost" certificate
//   (tests/support/TestCertificates: clients trust caBundlePath()), HTTP/2
//   offered through ALPN, keep-alive on (many requests per connection),
//   Range requests answered 206 as nginx does for static files. A request
//   for /a/b gets rootFolder/a/b. Check isRunning(); a failed start is also
//   reported as a test failure.
// - nginx runs as one process of its own (no master, no workers), in a
//   fresh work folder (its configuration, logs, temporary files). It is
//   killed by the kernel if the thread that made the object ends, so it
//   never outlives a test process that dies; construct it on the thread
//   that lives as long as the test (the test body, or main).
// - stop() and the destructor end it, wait for it, and remove its work
//   folder.
// - requests(): nginx's access log, one record per answered request, with
//   the connection's serial number (two requests on one connection share
//   it) and the protocol ("HTTP/1.1", "HTTP/2.0").
// - options.launcher puts programs before nginx's own command line, e.g.
//   {"ip", "netns", "exec", "<name>"} to start it in a network namespace
//   (the launcher must exec nginx, not fork it, so that the process this
//   object waits for and stops is nginx itself). Readiness is read from
//   nginx's pid file, which it writes once it listens, so it works there too.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"

namespace vesk::test {

struct NginxOptions {
    std::string listenAddress = "127.0.0.1";
    std::vector<std::string> launcher;
};

// One line of nginx's access log.
struct NginxRequest {
    std::string path;  // as requested, query included
    int status = 0;
    std::uint64_t bodyBytes = 0;
    std::uint64_t connection = 0;  // nginx's serial number of the connection
    std::string protocol;          // "HTTP/1.1", "HTTP/2.0"
    std::string range;             // the Range header, empty when none
};

class NginxServer {
public:
    explicit NginxServer(std::string rootFolder, NginxOptions options = NginxOptions());
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    bool isRunning() const { return process_.isRunning(); }
    const std::string& startError() const { return startError_; }
    int port() const { return port_; }
    pid_t pid() const { return process_.pid(); }
    const std::string& rootFolder() const { return root_; }
    // "https://localhost:" and the port (reachable as such with the default
    // listen address).
    std::string origin() const { return "https://localhost:" + std::to_string(port_); }
    std::string url(const std::string& path) const { return origin() + path; }
    // The PEM bundle of the CA that signed the server's certificate.
    static std::string caBundlePath();

    std::vector<NginxRequest> requests() const;
    // nginx's error log (start-up failures, handshakes it refused).
    std::string errorLog() const;
    const std::string& workFolder() const { return work_.path(); }

    void stop();

private:
    bool start(int port);

    std::string root_;
    NginxOptions options_;
    TempDir work_;
    ServerProcess process_;
    int port_ = 0;
    std::string startError_;
};

// The nginx program the fixture starts (found at configure time, else
// looked up in PATH).
std::string nginxProgram();

}  // namespace vesk::test
