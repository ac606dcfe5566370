/*
 * Runs a real nginx as a child process that serves one folder over TLS with HTTP/2 on a loopback
 * port, and tells the test which requests it answered. The constructor tries up to five ports;
 * each try writes a fresh configuration into the work folder, launches nginx and waits for its pid
 * file. Configuration, pid file, logs and temporary files share that work folder, so the other
 * methods find them by fixed names. The access log is the only channel back: its format is set in
 * the configuration and taken apart again in requests(), so the two must change together.
 */
#include "tests/support/NginxServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tests/support/TestCertificates.h"
#include "tests/support/TestClock.h"
#include "tests/support/TestFiles.h"

#ifndef VESK_TEST_NGINX
#define VESK_TEST_NGINX "nginx"
#endif

namespace vesk::test {

namespace {

// A port nobody listens on now on this machine's loopback. nginx binds it a
// moment later; a start that loses the race is retried with another port.
int freePort() {
    // The address keeps port 0, so bind() lets the kernel choose a free port and getsockname()
    // reads which one it was. On failure the result is 0, which start() refuses.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<struct sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

std::string configuration(const std::string& work, const std::string& root, const std::string& listen,
                          const TestCertificates& certificates) {
    const std::string temp = work + "/temp";
    // With daemon and master process off, nginx stays the one process that was launched, so
    // stopping that process ends the server. The high request limits keep nginx from closing a
    // connection because of its request count, which would change the connection numbers in the
    // log.
    return "daemon off;\n"
           "master_process off;\n"
           "pid " +
           work +
           "/nginx.pid;\n"
           "error_log " +
           work +
           "/error.log info;\n"
           "events { worker_connections 512; }\n"
           "http {\n"
           "  log_format vesk '$request_uri\\t$status\\t$body_bytes_sent\\t$connection\\t$server_protocol\\t"
           "$http_range';\n"
           "  access_log " +
           work +
           "/access.log vesk;\n"
           "  client_body_temp_path " +
           temp +
           "/body;\n"
           "  proxy_temp_path " +
           temp +
           "/proxy;\n"
           "  fastcgi_temp_path " +
           temp +
           "/fastcgi;\n"
           "  uwsgi_temp_path " +
           temp +
           "/uwsgi;\n"
           "  scgi_temp_path " +
           temp +
           "/scgi;\n"
           "  default_type application/octet-stream;\n"
           "  sendfile on;\n"
           "  keepalive_timeout 75s;\n"
           "  keepalive_requests 100000;\n"
           "  http2_max_requests 100000;\n"
           "  server {\n"
           "    listen " +
           listen +
           " ssl http2;\n"
           "    server_name localhost;\n"
           "    ssl_certificate " +
           certificates.trustedCert +
           ";\n"
           "    ssl_certificate_key " +
           certificates.trustedKey +
           ";\n"
           "    root " +
           root +
           ";\n"
           "    location / { }\n"
           "  }\n"
           "}\n";
}

}  // namespace

std::string nginxProgram() { return VESK_TEST_NGINX; }

std::string NginxServer::caBundlePath() { return testCaBundlePath(); }

NginxServer::NginxServer(std::string rootFolder, NginxOptions options)
    : root_(std::move(rootFolder)), options_(std::move(options)), work_("vesk-test-nginx") {
    bool started = false;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) started = start(freePort());
    if (!started) {
        // ADD_FAILURE marks the test as failed but does not leave the constructor, so the object
        // exists without a running server. Only the last attempt's reason is reported, as each
        // failing attempt overwrites startError_.
        ADD_FAILURE() << "nginx did not start: " << startError_;
        stop();
    }
}

NginxServer::~NginxServer() { stop(); }

bool NginxServer::start(int port) {
    const TestCertificates* certificates = nullptr;
    if (!testCertificates(certificates, startError_)) return false;
    if (work_.path().empty()) {
        startError_ = "cannot create nginx's work folder";
        return false;
    }
    if (port <= 0) {
        startError_ = "no free port";
        return false;
    }
    const std::string& work = work_.path();
    // A pid file left by an earlier attempt would end the wait below at once, before the new nginx
    // listens.
    removeTree(work + "/nginx.pid");
    const std::string listen = options_.listenAddress + ":" + std::to_string(port);
    if (!makeFolders(work + "/temp") ||
        !writeFile(work + "/nginx.conf", configuration(work, root_, listen, *certificates))) {
        startError_ = "cannot write nginx's configuration in " + work;
        return false;
    }

    std::vector<std::string> arguments = options_.launcher;
    // The empty strings are places for the paths filled in next. They are counted from the end
    // because the launcher in front may have any length: with a launcher of two words there are
    // nine arguments, and the paths go to indexes 4, 6 and 8.
    for (const char* part : {VESK_TEST_NGINX, "-p", "", "-c", "", "-e", ""}) arguments.push_back(part);
    arguments[arguments.size() - 5] = work;
    arguments[arguments.size() - 3] = work + "/nginx.conf";
    arguments[arguments.size() - 1] = work + "/error.log";
    ServerLaunch launch;
    launch.argv = arguments;
    launch.outputPath = work + "/nginx.out";
    launch.appendOutput = true;
    launch.dieWithParent = true;
    if (!process_.start(launch, startError_)) return false;

    // nginx writes its pid file once its listening socket is open.
    const ServerWait wait = process_.waitUntil(
        [&] {
            std::string text;
            // The closing newline shows that the number is written in full; the file can exist for
            // a moment while still empty.
            return readFile(work + "/nginx.pid", text) && !text.empty() && text.back() == '\n';
        },
        30);
    if (wait == ServerWait::exited) {
        startError_ = "nginx exited at start: " + errorLog() + readFile(work + "/nginx.out");
        return false;
    }
    // Here nginx is still running, so it is stopped before another attempt reuses the work folder.
    if (wait == ServerWait::timedOut) {
        startError_ = "nginx did not start listening: " + errorLog() + readFile(work + "/nginx.out");
        stop();
        return false;
    }
    port_ = port;
    return true;
}

void NginxServer::stop() { process_.stop(); }

std::vector<NginxRequest> NginxServer::requests() const {
    const std::string log = readFile(work_.file("access.log"));
    std::vector<NginxRequest> result;
    std::size_t start = 0;
    // Only lines ended by a newline count, so an entry still being written is left for a later
    // call.
    for (std::size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
        std::vector<std::string> fields;
        const std::string line = log.substr(start, end - start);
        std::size_t from = 0;
        for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
            fields.push_back(line.substr(from, tab - from));
        fields.push_back(line.substr(from));
        if (fields.size() < 6) continue;
        NginxRequest request;
        request.path = fields[0];
        request.status = std::atoi(fields[1].c_str());
        request.bodyBytes = std::strtoull(fields[2].c_str(), nullptr, 10);
        request.connection = std::strtoull(fields[3].c_str(), nullptr, 10);
        request.protocol = fields[4];
        // nginx logs "-" for a header the request did not have.
        request.range = fields[5] == "-" ? std::string() : fields[5];
        result.push_back(request);
    }
    return result;
}

std::string NginxServer::errorLog() const { return readFile(work_.file("error.log")); }

}  // namespace vesk::test
