#pragma once
// The loopback test server (tests/support/catalogue_server.py) over a folder
// with a certificate of the test's choosing, for the certificates that
// CatalogueServer does not offer (an expired one, say). Plain serving only:
// no faults, no request log.
#include <sys/types.h>

#include <string>

#include "TempDir.h"

namespace vesk::test {

class CertificateServer {
public:
    // Starts at once; check isRunning(). A failed start is also reported as a test failure.
    CertificateServer(std::string rootFolder, const std::string& certPath, const std::string& keyPath);
    ~CertificateServer();
    CertificateServer(const CertificateServer&) = delete;
    CertificateServer& operator=(const CertificateServer&) = delete;

    bool isRunning() const { return pid_ > 0; }
    const std::string& startError() const { return startError_; }
    // "https://localhost:" and the port.
    const std::string& origin() const { return origin_; }
    std::string url(const std::string& path) const { return origin_ + path; }
    // What the server wrote on stderr (refused handshakes and such).
    std::string serverOutput() const;
    void stop();

private:
    bool start(const std::string& certPath, const std::string& keyPath);

    std::string root_;
    TempDir work_;
    pid_t pid_ = -1;
    int stdinPipe_ = -1;
    std::string origin_;
    std::string startError_;
};

}  // namespace vesk::test
