/*
 * Runs a Python HTTPS server script as a child process for as long as the object lives. The
 * constructor calls start(), which forks the child and then polls a port file until the child has
 * written its port there. A positive pid_ means a child that has not been reaped yet, and stop()
 * relies on this to know whether there is anything to end. Startup errors are kept as text and
 * raised as a test failure by the constructor.
 */
#include "CertificateServer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "TestFiles.h"

namespace vesk::test {

namespace {

double monotonicSeconds() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void pauseMilliseconds(long milliseconds) {
    // The nanosecond part must stay below one second, so 1500 ms becomes 1 s and 500000000 ns.
    struct timespec delay = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    nanosleep(&delay, nullptr);
}

}  // namespace

CertificateServer::CertificateServer(std::string rootFolder, const std::string& certPath, const std::string& keyPath)
    : root_(std::move(rootFolder)), work_("vesk-test-cert-server") {
    if (!start(certPath, keyPath)) {
        ADD_FAILURE() << "certificate server did not start: " << startError_;
        // A failed start can leave the child running (no port in time, or an unusable one), so it
        // is ended here.
        stop();
    }
}

CertificateServer::~CertificateServer() { stop(); }

bool CertificateServer::start(const std::string& certPath, const std::string& keyPath) {
    if (work_.path().empty()) {
        startError_ = "cannot create the server's temporary folder";
        return false;
    }
    const std::string portFile = work_.file("port");
    std::vector<std::string> arguments{VESK_TEST_PYTHON, VESK_TEST_SERVER_SCRIPT, "--root", root_, "--cert", certPath,
                                       "--key", keyPath, "--port-file", portFile, "--parent-pid",
                                       std::to_string(getpid()), "--exit-on-stdin-eof"};
    // These pointers lead into the strings of arguments, which must not change or go away before
    // execv.
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    // The server's stdin is a pipe only this process holds: however this
    // process ends, the server reads end-of-file and exits.
    int stdinPipe[2];
    // Close-on-exec keeps other child processes from inheriting the write end, which would hold
    // back the end-of-file. The dup2 copies in the child lack the flag and survive execv.
    if (pipe2(stdinPipe, O_CLOEXEC) != 0) {
        startError_ = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    const int output = open(work_.file("server.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (output < 0) {
        startError_ = std::string("cannot create server.out: ") + std::strerror(errno);
        close(stdinPipe[0]), close(stdinPipe[1]);
        return false;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(stdinPipe[0], 0);
        dup2(output, 1);
        dup2(output, 2);
        // Blocked and ignored signals outlive execv. With SIGTERM blocked, stop() would have to
        // wait out its deadline.
        sigset_t all;
        sigemptyset(&all);
        sigprocmask(SIG_SETMASK, &all, nullptr);
        signal(SIGPIPE, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        execv(argv[0], argv.data());
        // _exit skips the exit handlers and stdio buffers copied from the parent.
        _exit(127);
    }
    close(stdinPipe[0]);
    close(output);
    if (pid < 0) {
        startError_ = std::string("fork: ") + std::strerror(errno);
        close(stdinPipe[1]);
        return false;
    }
    pid_ = pid;
    stdinPipe_ = stdinPipe[1];

    const double deadline = monotonicSeconds() + 60;
    for (;;) {
        std::string text;
        // The closing newline proves the number is complete: a half-written "48431" could
        // otherwise be read as 484.
        if (readFile(portFile, text) && !text.empty() && text.back() == '\n') {
            const int port = std::atoi(text.c_str());
            if (port <= 0) {
                startError_ = "server reported no usable port";
                return false;
            }
            origin_ = "https://localhost:" + std::to_string(port);
            return true;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // The child is reaped, so its number may be reused; stop() must not signal it.
            pid_ = -1;
            startError_ = "server exited at start: " + serverOutput();
            return false;
        }
        if (monotonicSeconds() > deadline) {
            startError_ = "server did not report its port: " + serverOutput();
            return false;
        }
        pauseMilliseconds(10);
    }
}

void CertificateServer::stop() {
    if (stdinPipe_ >= 0) {
        close(stdinPipe_);
        stdinPipe_ = -1;
    }
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    const double deadline = monotonicSeconds() + 10;
    // Zero means still running; the child's pid or an error ends the loop.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (monotonicSeconds() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        pauseMilliseconds(5);
    }
    pid_ = -1;
}

std::string CertificateServer::serverOutput() const { return readFile(work_.file("server.out")); }

}  // namespace vesk::test
