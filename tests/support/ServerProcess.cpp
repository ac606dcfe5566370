/*
 * Starts a server process, polls until it is ready and ends it. pid_ ties the methods together:
 * above 0 it names a child not yet reaped, and whoever reaps it sets it back to -1, since the
 * kernel may give the number to another process. A program that exec cannot run exits with 127,
 * which waitUntil reports as exited.
 */
#include "tests/support/ServerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/support/TestCertificates.h"
#include "tests/support/TestClock.h"

namespace vesk::test {

bool ServerProcess::start(const ServerLaunch& launch, std::string& error) {
    stop();
    std::vector<std::string> arguments = launch.argv;
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (launch.appendOutput ? O_APPEND : O_TRUNC);
    // Descriptors given by the caller are used as they are and stay open here; only those opened
    // in this method are closed again.
    const int output = launch.output >= 0 ? launch.output : open(launch.outputPath.c_str(), flags, 0644);
    const int input = launch.input >= 0 ? launch.input : open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (output < 0 || input < 0) {
        error = "cannot open " + launch.outputPath + ": " + std::strerror(errno);
        if (output >= 0 && output != launch.output) close(output);
        if (input >= 0 && input != launch.input) close(input);
        return false;
    }
    // Taken before fork, so the child can tell if its parent ended before prctl took effect: no
    // death signal would come then, so it exits itself.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        if (launch.dieWithParent) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(127);
        }
        dup2(input, 0);
        dup2(output, 1);
        if (launch.output < 0) dup2(output, 2);
        // The mask and ignored signals pass through exec; a server left with SIGTERM blocked or
        // ignored would end only by the SIGKILL in stop.
        sigset_t all;
        sigemptyset(&all);
        sigprocmask(SIG_SETMASK, &all, nullptr);
        signal(SIGPIPE, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (output != launch.output) close(output);
    if (input != launch.input) close(input);
    if (pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    pid_ = pid;
    return true;
}

ServerWait ServerProcess::waitUntil(const std::function<bool()>& ready, double seconds) {
    const double deadline = monotonicSeconds() + seconds;
    for (;;) {
        // Asked before the process is looked at, so a server that got ready and then ended still
        // counts as ready.
        if (ready()) return ServerWait::ready;
        int status = 0;
        // The test for pid_ comes first because waitpid with -1 would reap any child of this
        // process.
        if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return ServerWait::exited;
        }
        if (monotonicSeconds() > deadline) return ServerWait::timedOut;
        pause(10);
    }
}

void ServerProcess::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    const double deadline = monotonicSeconds() + 10;
    // 0 means still running; the child's end and an error both leave the loop.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (monotonicSeconds() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        pause(5);
    }
    pid_ = -1;
}

std::string testCaBundlePath() {
    const TestCertificates* certificates = nullptr;
    std::string error;
    return testCertificates(certificates, error) ? certificates->caBundle : std::string();
}

}  // namespace vesk::test
