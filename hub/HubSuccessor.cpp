#include "hub/HubSuccessor.h"

#include <fcntl.h>
#include <gnu/libc-version.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "hub/HubFolder.h"
#include "hub/InstalledPlugins.h"
#include "installer/ElfFile.h"
#include "installer/HubBuildNote.h"
#include "installer/PluginLoadCheck.h"

namespace vesk {

namespace {

// A file mapped for reading for the life of the object.
class MappedFile {
public:
    explicit MappedFile(const std::string& path) {
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a FIFO is never waited on
        if (descriptor < 0) return;
        struct stat info {};
        if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
            void* data = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, descriptor, 0);
            if (data != MAP_FAILED) {
                data_ = data;
                size_ = static_cast<std::size_t>(info.st_size);
            }
        }
        ::close(descriptor);
    }
    ~MappedFile() {
        if (data_ != nullptr) ::munmap(data_, size_);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    const void* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

// A hub library's processor and build note; false with what is wrong.
bool readHubLibrary(const std::string& path, const std::string& name, elf::ElfIdentity& identity, HubBuildNote& note,
                    std::string& problem) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        problem = name + " is not there";
        return false;
    }
    const MappedFile file(path);
    if (file.data() == nullptr) {
        problem = "cannot read " + name;
        return false;
    }
    std::string error;
    if (!elf::readElfIdentity(file.data(), file.size(), identity, error) ||
        !elf::isLoadableSharedLibrary(file.data(), file.size(), error)) {
        problem = name + ": " + error;
        return false;
    }
    const BuildNoteRead read = readHubBuildNote(file.data(), file.size(), note, error);
    if (read == BuildNoteRead::unreadable) {
        problem = name + ": " + error;
        return false;
    }
    if (read != BuildNoteRead::complete) {
        problem = name + " carries no hub build note";
        return false;
    }
    return true;
}

bool sameProcessor(const elf::ElfIdentity& a, const elf::ElfIdentity& b) {
    // Header flags are compared only for 32-bit ARM, where hard-float and soft-float code pass
    // floating-point arguments differently and cannot be mixed. For other processors, class and
    // machine decide.
    if (a.is64 != b.is64 || a.machine != b.machine) return false;
    if (!a.is64 && a.machine == elf::kMachineArm)
        return (a.flags & elf::kArmFloatAbiBits) == (b.flags & elf::kArmFloatAbiBits);
    return true;
}

// What keeps this device's loader from loading the staged library, or empty.
// A sanitizer or fuzzing build of the hub links the shared C++ and sanitizer
// runtimes (cmake/PluginLibrary.cmake) and runs in a host that carries them:
// what the running library itself needs is offered there too.
std::string loadProblem(const std::string& staged, const std::string& runningLibrary) {
    const MappedFile file(staged);
    if (file.data() == nullptr) return "cannot be read";
#ifdef VESK_PLUGIN_SHARED_RUNTIME
    const MappedFile running(runningLibrary);
    elf::LoaderNeeds offered;
    std::string error;
    if (running.data() == nullptr || !elf::readLoaderNeeds(running.data(), running.size(), offered, error))
        return "cannot be compared with the running hub's library";
    return pluginLoadProblem(file.data(), file.size(), gnu_get_libc_version(), &offered);
#else
    (void)runningLibrary;
    return pluginLoadProblem(file.data(), file.size(), gnu_get_libc_version());
#endif
}

}  // namespace

std::string hubSuccessorProblem(const std::string& stagedFolder, const std::string& offeredVersion,
                                const std::string& catalogueKey) {
    return hubSuccessorProblem(stagedFolder, offeredVersion, catalogueKey, ownLibraryPath());
}

std::string hubSuccessorProblem(const std::string& stagedFolder, const std::string& offeredVersion,
                                const std::string& catalogueKey, const std::string& runningLibrary) {
    elf::ElfIdentity mine, theirs;
    HubBuildNote myNote, theirNote;
    std::string problem;
    if (runningLibrary.empty()) return "the running hub's library is not found";
    if (!readHubLibrary(runningLibrary, "the running hub's library", mine, myNote, problem)) return problem;
    if (!readHubLibrary(stagedFolder + "/vesk_hub.so", "vesk_hub.so", theirs, theirNote, problem)) return problem;
    if (!sameProcessor(mine, theirs))
        return "vesk_hub.so is for " + elf::processorName(theirs) + ", this hub runs on " + elf::processorName(mine);
    // The MPC loads the hub on its next start: a library its loader cannot
    // load there leaves no hub at all.
    const std::string unloadable = loadProblem(stagedFolder + "/vesk_hub.so", runningLibrary);
    if (!unloadable.empty()) return "vesk_hub.so " + unloadable;
    if (theirNote.origin != myNote.origin) return "vesk_hub.so is for another catalogue (" + theirNote.origin + ")";
    // Sharing some other key is not enough: once the maker retires that one,
    // the new hub could verify no catalogue at all.
    if (std::find(theirNote.keys.begin(), theirNote.keys.end(), catalogueKey) == theirNote.keys.end())
        return "vesk_hub.so lacks the catalogue's key";
    if (theirNote.variant != myNote.variant)
        return "vesk_hub.so is a " + theirNote.variant + " build, this hub a " + myNote.variant + " build";
    if (theirNote.version != offeredVersion)
        return "vesk_hub.so is version " + theirNote.version + ", not " + offeredVersion;
    const std::string stagedParent = parentFolder(stagedFolder);
    const std::string listed = readInstalledVersion(stagedParent, lastComponent(stagedFolder));
    if (listed.empty()) return "no plugin.json with a version";
    if (listed != offeredVersion) return "plugin.json names version " + listed + ", not " + offeredVersion;
    return "";
}

}  // namespace vesk
