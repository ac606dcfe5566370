/*
 * Stands between the code under test and the C library for rename, fsync, syncfs and remove. Each
 * wrapper first notes its call in one shared list, then either fails with the error number a test
 * asked for, leaving the disk untouched, or goes on to the real function. One mutex guards the
 * list and the failure and delay rules, since calls may come from several threads. Start recording
 * before setting rules, because starting drops the rules along with the list.
 */
#include "tests/support/SyncRecorder.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

extern "C" {
// With ld --wrap a call to rename lands in __wrap_rename, and __real_rename names the library's
// own function; C linkage keeps these names unmangled so that the linker finds them.
int __real_rename(const char* from, const char* to);
int __real_remove(const char* path);
int __real_fsync(int descriptor);
int __real_syncfs(int descriptor);
int __wrap_rename(const char* from, const char* to);
int __wrap_remove(const char* path);
int __wrap_fsync(int descriptor);
int __wrap_syncfs(int descriptor);
}

namespace vesk::test {

namespace {

struct Failure {
    std::string call;
    std::string path;
    int errorNumber = 0;
};

std::mutex lock;
std::vector<SyncCall> calls;
std::vector<Failure> failures;
std::vector<Failure> delays;  // errorNumber: milliseconds

std::string descriptorPath(int descriptor) {
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
    // readlink writes no terminating zero, so the text is built from the returned length; a
    // descriptor that cannot be resolved gives an empty path.
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

// Records the call; answers the error number it is to fail with, or 0.
int record(const SyncCall& call) {
    std::lock_guard<std::mutex> guard(lock);
    // Noted before the rules are looked at, so a call that is made to fail is in the list too.
    calls.push_back(call);
    // The first matching rule decides: after rules for errors 5 and 28 on the same path, the call
    // fails with 5.
    for (const Failure& failure : failures)
        if (failure.call == call.call && (failure.path.empty() || failure.path == call.path))
            return failure.errorNumber;
    return 0;
}

// Holds the calling thread back when a delay was asked for the call (outside the lock).
void delayIfAsked(const SyncCall& call) {
    int milliseconds = 0;
    {
        std::lock_guard<std::mutex> guard(lock);
        // The loop runs to the end, so the last matching delay wins: 100 and then 300 for one path
        // waits 300 ms.
        for (const Failure& delay : delays)
            if (delay.call == call.call && (delay.path.empty() || delay.path == call.path))
                milliseconds = delay.errorNumber;
    }
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace

void startRecordingSyncCalls() {
    std::lock_guard<std::mutex> guard(lock);
    calls.clear();
    failures.clear();
    delays.clear();
}

std::vector<SyncCall> recordedSyncCalls() {
    std::lock_guard<std::mutex> guard(lock);
    return calls;
}

void failSyncCalls(const std::string& call, const std::string& path, int errorNumber) {
    std::lock_guard<std::mutex> guard(lock);
    failures.push_back({call, path, errorNumber});
}

void delaySyncCalls(const std::string& call, const std::string& path, int milliseconds) {
    std::lock_guard<std::mutex> guard(lock);
    delays.push_back({call, path, milliseconds});
}

int findSyncCall(const std::vector<SyncCall>& recorded, const std::string& call, const std::string& path,
                 const std::string& to) {
    for (std::size_t i = 0; i < recorded.size(); ++i)
        if (recorded[i].call == call && recorded[i].path == path && (to.empty() || recorded[i].to == to))
            return static_cast<int>(i);
    return -1;
}

}  // namespace vesk::test

using vesk::test::SyncCall;

int __wrap_rename(const char* from, const char* to) {
    const SyncCall call{"rename", from, to};
    if (const int error = vesk::test::record(call)) {
        errno = error;
        return -1;
    }
    vesk::test::delayIfAsked(call);
    return __real_rename(from, to);
}

int __wrap_fsync(int descriptor) {
    if (const int error = vesk::test::record(SyncCall{"fsync", vesk::test::descriptorPath(descriptor), ""})) {
        errno = error;
        return -1;
    }
    return __real_fsync(descriptor);
}

int __wrap_syncfs(int descriptor) {
    if (const int error = vesk::test::record(SyncCall{"syncfs", vesk::test::descriptorPath(descriptor), ""})) {
        errno = error;
        return -1;
    }
    return __real_syncfs(descriptor);
}

int __wrap_remove(const char* path) {
    if (const int error = vesk::test::record(SyncCall{"remove", path, ""})) {
        errno = error;
        return -1;
    }
    return __real_remove(path);
}
