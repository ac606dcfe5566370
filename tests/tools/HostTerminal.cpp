#include "tests/tools/HostTerminal.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "tests/support/RunProgram.h"

namespace vesk::test {

namespace {

using Clock = std::chrono::steady_clock;

// Where each thread of a process waits (its name, the kernel's wait channel
// and its system call), so that a hang names its place.
std::string threadsOf(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::string described;
    DIR* folder = ::opendir(tasks.c_str());
    if (folder == nullptr) return "(no threads)";
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] == '.') continue;
        const std::string task = tasks + "/" + entry->d_name;
        described += std::string(entry->d_name) + ":";
        for (const char* field : {"comm", "wchan", "syscall"}) {
            std::string text = runProgram({"cat", task + "/" + field}).out;
            while (!text.empty() && text.back() == '\n') text.pop_back();
            described += " " + text;
        }
        described += "\n";
    }
    ::closedir(folder);
    return described;
}

}  // namespace

// The tool on a new terminal, in a session of its own with that terminal
// as its controlling one. Answers the child, or -1.
pid_t startOnTerminal(const std::vector<std::string>& argv, int& terminal, unsigned short rows, unsigned short columns,
                      const std::vector<std::string>& environment) {
    terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) return -1;
    if (rows > 0 && columns > 0) {
        winsize size{};
        size.ws_row = rows;
        size.ws_col = columns;
        if (::ioctl(terminal, TIOCSWINSZ, &size) != 0) return -1;
    }
    const std::string side = ::ptsname(terminal);
    std::vector<char*> arguments;
    for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    std::vector<std::string> variables = environment;  // putenv keeps the texts: they outlive the exec
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        const int tty = ::open(side.c_str(), O_RDWR);  // the session's first terminal: its controlling one
        if (tty < 0) ::_exit(126);
        ::dup2(tty, STDIN_FILENO);
        ::dup2(tty, STDOUT_FILENO);
        ::dup2(tty, STDERR_FILENO);
        ::signal(SIGINT, SIG_DFL);
        for (std::string& variable : variables) ::putenv(variable.data());
        ::execvp(arguments[0], arguments.data());  // an ARM build's first word is qemu, found on PATH
        ::_exit(127);
    }
    return pid;
}

// Reads what the tool shows until `text` appears at or after `from`, the
// output ends, or `seconds` pass.
bool readUntil(int terminal, std::string& shown, const std::string& text, std::size_t from, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (shown.find(text, from) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd ready{terminal, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left)) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(terminal, buffer, sizeof buffer);
        if (n <= 0) return false;  // the tool is gone and its terminal closed
        shown.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

void type(int terminal, const std::string& keys) {
    ASSERT_EQ(::write(terminal, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

// readUntil for a running tool: when the text does not come, the tool is
// killed and where its threads waited goes into the failure, so that the
// reads after it end at once instead of each waiting its time out.
bool shownOrKilled(pid_t pid, int terminal, std::string& shown, const std::string& text, std::size_t from,
                   double seconds) {
    if (readUntil(terminal, shown, text, from, seconds)) return true;
    if (!processEnded(pid)) {
        ADD_FAILURE() << "no \"" << text << "\" from the tool; its threads:\n" << threadsOf(pid);
        ::kill(pid, SIGKILL);
    }
    return false;
}

// The exit status of the tool, or -1 when it did not exit by itself within a
// minute after its output ended (it is then killed, and where its threads
// waited goes into the failure).
int exitStatus(pid_t pid, int terminal, std::string& shown) {
    readUntil(terminal, shown, "\x04never", shown.size(), 60);  // up to the end of the output
    int status = 0;
    pid_t ended = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < deadline) {
        char buffer[4096];
        pollfd ready{terminal, POLLIN, 0};
        if (::poll(&ready, 1, 50) > 0 && ::read(terminal, buffer, sizeof buffer) > 0) {
        }  // keep its output flowing
    }
    if (ended == 0) {
        ADD_FAILURE() << "the tool did not exit; its threads:\n" << threadsOf(pid) << "shown:\n" << shown;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ::close(terminal);
    return ended == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TerminalScreen::TerminalScreen(std::size_t rows, std::size_t columns)
    : columns_(columns), cells_(rows, std::string(columns, ' ')) {}

void TerminalScreen::scrollUp() {
    cells_.erase(cells_.begin());
    cells_.emplace_back(columns_, ' ');
}

void TerminalScreen::put(char c) {
    if (pendingWrap_) {
        pendingWrap_ = false;
        column_ = 0;
        if (++row_ == cells_.size()) {
            scrollUp();
            row_ = cells_.size() - 1;
        }
    }
    cells_[row_][column_] = c;
    if (column_ + 1 == columns_)
        pendingWrap_ = true;
    else
        ++column_;
}

void TerminalScreen::control(char final, const std::string& parameters) {
    std::vector<std::size_t> numbers;
    std::size_t value = 0;
    bool any = false;
    for (const char c : parameters) {
        if (c >= '0' && c <= '9') {
            value = value * 10 + static_cast<std::size_t>(c - '0');
            any = true;
        } else if (c == ';') {
            numbers.push_back(any ? value : 0);
            value = 0;
            any = false;
        }
    }
    numbers.push_back(any ? value : 0);
    const std::size_t first = numbers[0];
    const std::size_t steps = first == 0 ? 1 : first;
    pendingWrap_ = false;
    switch (final) {
        case 'H':
        case 'f':
            row_ = std::min(cells_.size(), std::max<std::size_t>(1, first)) - 1;
            column_ = std::min(columns_, std::max<std::size_t>(1, numbers.size() > 1 ? numbers[1] : 1)) - 1;
            break;
        case 'A': row_ = row_ >= steps ? row_ - steps : 0; break;
        case 'B': row_ = std::min(cells_.size() - 1, row_ + steps); break;
        case 'C': column_ = std::min(columns_ - 1, column_ + steps); break;
        case 'D': column_ = column_ >= steps ? column_ - steps : 0; break;
        case 'G': column_ = std::min(columns_, std::max<std::size_t>(1, first)) - 1; break;
        case 'K':
            if (first == 0) cells_[row_].replace(column_, columns_ - column_, columns_ - column_, ' ');
            if (first == 1) cells_[row_].replace(0, column_ + 1, column_ + 1, ' ');
            if (first == 2) cells_[row_].assign(columns_, ' ');
            break;
        case 'J':
            if (first == 0) {
                cells_[row_].replace(column_, columns_ - column_, columns_ - column_, ' ');
                for (std::size_t r = row_ + 1; r < cells_.size(); ++r) cells_[r].assign(columns_, ' ');
            } else if (first == 2) {
                for (std::string& line : cells_) line.assign(columns_, ' ');
            }
            break;
        default: break;  // modes, colours: nothing the picture shows
    }
}

void TerminalScreen::feed(const std::string& bytes) {
    for (const char c : bytes) {
        if (state_ == State::escape) {
            state_ = c == '[' ? State::sequence : State::text;
            sequence_.clear();
            continue;
        }
        if (state_ == State::sequence) {
            if (c >= 0x40 && c <= 0x7e) {
                control(c, sequence_);
                state_ = State::text;
            } else {
                sequence_ += c;
            }
            continue;
        }
        switch (c) {
            case '\x1b': state_ = State::escape; break;
            case '\r':
                column_ = 0;
                pendingWrap_ = false;
                break;
            case '\n':
                pendingWrap_ = false;
                if (++row_ == cells_.size()) {
                    scrollUp();
                    row_ = cells_.size() - 1;
                }
                break;
            case '\b':
                pendingWrap_ = false;
                if (column_ > 0) --column_;
                break;
            case '\a': break;
            case '\t':
                pendingWrap_ = false;
                column_ = std::min(columns_ - 1, (column_ / 8 + 1) * 8);
                break;
            default:
                if (static_cast<unsigned char>(c) >= 32) put(c);
                break;
        }
    }
}

std::vector<std::string> TerminalScreen::rows() const {
    std::vector<std::string> shown;
    for (const std::string& line : cells_) {
        const std::size_t end = line.find_last_not_of(' ');
        shown.push_back(end == std::string::npos ? "" : line.substr(0, end + 1));
    }
    return shown;
}

std::string TerminalScreen::picture() const {
    std::string text;
    for (const std::string& row : rows()) text += "|" + row + "\n";
    return text;
}

}  // namespace vesk::test
