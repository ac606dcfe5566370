/*
 * Runs a program to its end with fork and exec, feeding its stdin and collecting stdout and stderr
 * through pipes. A fourth pipe carries the errno of a failed exec, which tells a program that
 * could not run from one that ran and exited with 127. One poll loop serves all three streams, and
 * the child is reaped only after it. The helpers below tell how programs for the target are
 * launched and whether a process has ended.
 */
#include "tests/support/RunProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "tests/support/TestFiles.h"

extern char** environ;

namespace vesk::test {

namespace {

// The result points into texts and ends with the null that exec expects, so texts must outlive it
// and stay unchanged.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // The comparison below includes the "=", so "PATH=/x" replaces PATH, while "PATHS=/x"
        // leaves it alone and is just added.
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const std::string& added : extra)
            replaced = replaced || added.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced) result.push_back(text);
    }
    result.insert(result.end(), extra.begin(), extra.end());
    return result;
}

void closePair(int pipeEnds[2]) {
    for (int i = 0; i < 2; ++i)
        if (pipeEnds[i] >= 0) close(pipeEnds[i]);
}

}  // namespace

ProgramResult runProgram(const std::vector<std::string>& argv, const std::string& input,
                         const std::vector<std::string>& extraEnvironment) {
    ProgramResult result;
    // A program that exits without reading all its input must not kill us.
    signal(SIGPIPE, SIG_IGN);
    if (argv.empty()) {
        result.error = "no program";
        return result;
    }
    // Everything the child needs is prepared before fork: after it, only
    // async-signal-safe calls are allowed.
    std::vector<std::string> arguments = argv;
    std::vector<std::string> environment = mergedEnvironment(extraEnvironment);
    std::vector<char*> argumentPointers = pointers(arguments);
    std::vector<char*> environmentPointers = pointers(environment);

    int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1}, execPipe[2] = {-1, -1};
    // Close-on-exec keeps the pipe ends out of the program; the copies dup2 makes on 0, 1 and 2 do
    // not carry the flag. Ends that were never made stay -1, which closePair skips.
    if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0 ||
        pipe2(execPipe, O_CLOEXEC) != 0) {
        result.error = std::string("pipe: ") + std::strerror(errno);
        closePair(inPipe), closePair(outPipe), closePair(errPipe), closePair(execPipe);
        return result;
    }

    const pid_t pid = fork();
    if (pid == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        // An ignored signal and a blocked mask both survive exec, so the program would otherwise
        // inherit the SIG_IGN set above.
        sigset_t all;
        sigemptyset(&all);
        sigprocmask(SIG_SETMASK, &all, nullptr);
        signal(SIGPIPE, SIG_DFL);
        execvpe(argumentPointers[0], argumentPointers.data(), environmentPointers.data());
        const int code = errno;
        (void)!write(execPipe[1], &code, sizeof code);
        _exit(127);
    }
    // Our copies of the child's ends must go: while we held a write end, the reads below would
    // never see end of file.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    close(execPipe[1]);
    if (pid < 0) {
        result.error = std::string("fork: ") + std::strerror(errno);
        close(inPipe[1]), close(outPipe[0]), close(errPipe[0]), close(execPipe[0]);
        return result;
    }

    // A successful exec closes the write end, so the read returns 0 bytes; a failed one delivers a
    // whole int. Either way this waits only until exec, before any input is fed.
    int execError = 0;
    const bool execFailed = read(execPipe[0], &execError, sizeof execError) == sizeof execError;
    close(execPipe[0]);

    // Feed stdin and drain both outputs together so that no pipe fills up.
    int inFd = inPipe[1];
    // poll reports room for some bytes, not for all that is left. A blocking write of a large
    // input could hang while the child itself waits for us to drain its output. The child's read
    // end is a separate open file and stays blocking.
    fcntl(inFd, F_SETFL, O_NONBLOCK);
    std::size_t written = 0;
    // Closed at once, so that the program reads end of file instead of waiting.
    if (input.empty()) close(inFd), inFd = -1;
    int open = 2;
    struct pollfd fds[3] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
    // Goes on until both outputs reach end of file, so a background process that inherited them
    // keeps this waiting even after the program itself has ended.
    while (open > 0 || inFd >= 0) {
        // poll skips negative descriptors and clears their revents, so a closed stream needs no
        // other mark.
        fds[2].fd = inFd;
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[65536];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
        if (inFd >= 0 && fds[2].revents != 0) {
            const ssize_t n = write(inFd, input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
            // A program that stopped reading gives EPIPE: feeding ends, but its output is still
            // drained. Closing after the last byte gives it end of file.
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
                close(inFd);
                inFd = -1;
            }
        }
    }

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Checked after waitpid, so that the child whose exec failed is reaped too.
    if (execFailed) {
        result.error = "cannot run " + argv[0] + ": " + std::strerror(execError);
        return result;
    }
    result.started = true;
    // An exit status of 3 stays 3; death by SIGKILL (9) gives 137.
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.exitCode = 128 + WTERMSIG(status);
    return result;
}

bool runsSlowed() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
    return !targetProgramPrefix().empty();
#endif
}

std::vector<std::string> targetProgramPrefix() {
    std::vector<std::string> words;
    std::istringstream stream(VESK_TEST_TARGET_EMULATOR);
    // Runs of blanks count as one separator, and a blank text gives no words.
    for (std::string word; stream >> word;) words.push_back(word);
    return words;
}

bool processEnded(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return true;
    // The name in parentheses may itself hold blanks and ")", so the last one counts: in "42 (a)
    // b) Z 1" it is at 8, and the state is at 10.
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && (stat[close + 2] == 'Z' || stat[close + 2] == 'X');
}

}  // namespace vesk::test
