#pragma once
// Whether a staged hub release can take the running hub's place. The hub's
// own update replaces the only thing on the MPC that can fetch another one:
// a release that cannot load here, or that would check another catalogue
// with another key, leaves the user with no hub and no way back. So the
// staged folder must hold, at its top:
//   - vesk_hub.so: a shared library with all its code in the file (not a
//     debug file) for the running library's processor (class, machine and,
//     on 32-bit ARM, float ABI) that this device's dynamic loader can load
//     as a VST 2 plug-in (installer/PluginLoadCheck.h, against the C library
//     the hub runs on), carrying the hub's build note (installer/HubBuildNote.h) with the
//     running hub's origin and variant (release or testing), a key set that
//     holds the key that verified the catalogue offering it (or the new hub
//     could never verify that catalogue again), and the offered version;
//   - plugin.json naming the offered version.
// The running hub's processor, origin and variant come from its own library
// file's header and note, so a testing build (whose origin may come from the
// environment) is compared as built, like the release build. The key is the
// one the running hub verified the catalogue with.
#include <string>
#include <vector>

namespace vesk {

// Empty when the staged folder holds a release of this hub that can run in
// its place; otherwise what is wrong, for the log.
// catalogueKey: the key that verified the catalogue, in lower-case hex.
std::string hubSuccessorProblem(const std::string& stagedFolder, const std::string& offeredVersion,
                                const std::string& catalogueKey);
// The same against a given running library (the tests name one).
std::string hubSuccessorProblem(const std::string& stagedFolder, const std::string& offeredVersion,
                                const std::string& catalogueKey, const std::string& runningLibrary);

}  // namespace vesk
