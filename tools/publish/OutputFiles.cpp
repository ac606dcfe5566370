#include "tools/publish/OutputFiles.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "installer/FileHelpers.h"
#include "tools/publish/PackageFileWriter.h"

namespace vesk::publish {

namespace {

void onInterruption(int signalNumber) {
    if (writingInterrupted) {
        // The maker insists: stop now.
        ::signal(signalNumber, SIG_DFL);
        ::raise(signalNumber);
        return;
    }
    writingInterrupted = signalNumber;
}

std::string systemError() { return std::strerror(errno); }

bool isEmptyFolder(const std::string& path) {
    std::vector<std::string> names;
    return listFolder(path, names) && names.empty();
}

std::string interruptedError() { return "interrupted; nothing written"; }

}  // namespace

void stopWritingOnInterruption() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onInterruption;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

void endIfInterrupted(const char* command) {
    const int signalNumber = writingInterrupted;
    if (signalNumber == 0) return;
    std::fprintf(stderr, "vesk-publish %s: interrupted; temporary files removed\n", command);
    std::fflush(stderr);
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
    std::_Exit(128 + signalNumber);
}

bool checkOutputFile(const std::string& path, bool force, std::string& error) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return true;
        error = "cannot examine " + path + ": " + systemError();
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = path + " exists and is not a regular file; outputs are written to regular files only";
        return false;
    }
    if (!force) {
        error = path + " already exists; give --force to replace it";
        return false;
    }
    return true;
}

bool createTemporaryFile(const std::string& path, std::string& temporary, std::string& error) {
    std::string pattern = path + ".tmp-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        error = "cannot create " + path + ": " + systemError();
        return false;
    }
    // mkstemp makes the file private; packages and manifests are public.
    ::fchmod(fd, 0644);
    ::close(fd);
    temporary = name.data();
    return true;
}

bool commitTemporaryFile(const std::string& temporary, const std::string& path, bool force, std::string& error) {
    if (writingInterrupted) error = interruptedError();
    if (!error.empty() || !checkOutputFile(path, force, error) || ::rename(temporary.c_str(), path.c_str()) != 0) {
        if (error.empty()) error = "cannot write " + path + ": " + systemError();
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool checkOutputFolder(const std::string& path, bool force, std::string& error) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) return true;
    if (!S_ISDIR(info.st_mode)) {
        error = path + " exists and is not a folder";
        return false;
    }
    if (!force && !isEmptyFolder(path)) {
        error = path + " already exists and is not an empty folder; give --force to replace it";
        return false;
    }
    return true;
}

bool commitTemporaryFolder(const std::string& temporary, const std::string& path, bool force, std::string& error) {
    if (writingInterrupted) error = interruptedError();
    if (!error.empty() || !checkOutputFolder(path, force, error)) {
        removeTree(temporary);
        return false;
    }
    // rename replaces an empty folder; a full one is moved aside first.
    std::string aside;
    struct stat info;
    if (::lstat(path.c_str(), &info) == 0 && !isEmptyFolder(path)) {
        std::string pattern = path + ".old-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!::mkdtemp(name.data()) || ::rename(path.c_str(), name.data()) != 0) {
            error = "cannot move the old " + path + " aside: " + systemError();
            if (name[0] != '\0') ::rmdir(name.data());
            removeTree(temporary);
            return false;
        }
        aside = name.data();
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot move the finished folder to " + path + ": " + systemError();
        if (!aside.empty()) ::rename(aside.c_str(), path.c_str());
        removeTree(temporary);
        return false;
    }
    if (!aside.empty()) removeTree(aside);
    return true;
}

}  // namespace vesk::publish
