#pragma once
// Records the calls that decide what reaches the medium, in the order they
// are made: rename, fsync and syncfs, each with the path it concerns (for a
// descriptor, the path it was opened with), and remove, whose file never
// needs to reach the medium once removed. A test program linked with
// vesk_sync_recorder gets the C library's calls wrapped (ld --wrap), so the
// code under test is unchanged; a call can also be made to fail.
#include <string>
#include <vector>

namespace vesk::test {

struct SyncCall {
    std::string call;  // "rename", "fsync", "syncfs" or "remove"
    std::string path;  // rename: the old path
    std::string to;    // rename: the new path
};

void startRecordingSyncCalls();
std::vector<SyncCall> recordedSyncCalls();

// The next calls of kind call whose path (rename: old path) equals path fail
// with errorNumber; an empty path matches every call of that kind. Cleared
// by startRecordingSyncCalls.
void failSyncCalls(const std::string& call, const std::string& path, int errorNumber);

// The next renames whose old path equals path (empty: every one) wait this
// long before they are made, so a test can make another thread meet them
// half done. Cleared by startRecordingSyncCalls.
void delaySyncCalls(const std::string& call, const std::string& path, int milliseconds);

// Position of the first recorded call matching call and path (and to, when
// not empty), or -1.
int findSyncCall(const std::vector<SyncCall>& calls, const std::string& call, const std::string& path,
                 const std::string& to = "");

}  // namespace vesk::test
