/*
 * Supplies command lines from script files and from stdin. A script is read whole, then cut into
 * trimmed commands with their line numbers. Stdin is read piece by piece, and LineReader keeps
 * what is left over in pending_ between calls. Its lines come out untrimmed, with comments and
 * blank lines still in them.
 */
#include "tools/host/CommandInput.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/host/CommandText.h"
#include "tools/host/Interrupt.h"

namespace vesk::host {

std::vector<std::string> scriptCommands(const std::string& text, std::vector<std::size_t>* lines) {
    std::vector<std::string> commands;
    if (lines != nullptr) lines->clear();
    std::size_t number = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        // Needed to end the loop as well: npos + 1 would wrap to 0 and start the text over.
        if (end == std::string::npos) end = text.size();
        const std::string line = trimmed(text.substr(start, end - start));
        ++number;
        if (!line.empty() && line[0] != '#') {
            commands.push_back(line);
            if (lines != nullptr) lines->push_back(number);
        }
        start = end + 1;
    }
    return commands;
}

bool readScript(const std::string& path, std::vector<std::string>& commands, std::vector<std::size_t>& lines,
                std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot open the script " + path + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    // fread returns 0 at the end and on an error alike, so the error flag is asked for before
    // fclose ends the stream.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        error = "cannot read the script " + path;
        return false;
    }
    commands = scriptCommands(text, &lines);
    return true;
}

bool LineReader::next(std::string& line) {
    for (;;) {
        const std::size_t newline = pending_.find('\n');
        if (newline != std::string::npos) {
            line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return true;
        }
        // A last line without a line break is still handed out once; the call after it returns
        // false.
        if (ended_) {
            if (pending_.empty()) return false;
            line.swap(pending_);
            pending_.clear();
            return true;
        }
        // Reached only when no complete line is buffered, so lines already read are delivered even
        // after an interrupt.
        if (interrupted()) return false;
        pollfd input{STDIN_FILENO, POLLIN, 0};
        // The 100 ms limit bounds how long an interrupt can go unnoticed while no input comes.
        const int ready = poll(&input, 1, 100);
        if (ready < 0 && errno != EINTR) {
            ended_ = true;
            continue;
        }
        if (ready <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n > 0)
            pending_.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || (errno != EINTR && errno != EAGAIN))
            ended_ = true;
    }
}

}  // namespace vesk::host
