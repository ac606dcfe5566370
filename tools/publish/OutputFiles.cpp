/*
 * Decides whether an output may be written at a path, and moves finished temporaries there by
 * rename. The target is checked before the work, where a coming replacement is announced, and
 * again by the commit, because the path may have changed meanwhile. While a command writes, a
 * first signal only sets writingInterrupted; the commits refuse to go on once it is set, and
 * endIfInterrupted turns it into a message and the end of the program. Failures come back as false
 * with the reason in error.
 */
#include "tools/publish/OutputFiles.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/Paths.h"
#include "catalogue/ManifestLayout.h"
#include "installer/FileHelpers.h"
#include "installer/PackageFormat.h"
#include "tools/publish/InputFiles.h"
#include "tools/publish/PackageFileWriter.h"
#include "tools/publish/ProgressLine.h"

namespace vesk::publish {

namespace {

// The first signal only stores its number, which leaves the writers time to stop and clean up. On
// a second one the default action is restored and the signal raised again; it stays blocked while
// its own handler runs, so it takes effect on return.
void onInterruption(int signalNumber) {
    if (writingInterrupted) {
        // The maker insists: stop now.
        ::signal(signalNumber, SIG_DFL);
        ::raise(signalNumber);
        return;
    }
    writingInterrupted = signalNumber;
}

// What a reading command says when interrupted, ready before the signal comes.
char readingInterruptedText[160];

// stdio and string building are not allowed in a signal handler, so this sends a text formatted
// beforehand through write, which is.
void onReadingInterrupted(int signalNumber) {
    const ssize_t ignored = ::write(STDERR_FILENO, readingInterruptedText, std::strlen(readingInterruptedText));
    (void)ignored;
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

std::string systemError() { return std::strerror(errno); }

// A folder that cannot be listed counts as not empty, so it is not taken for a free place.
bool isEmptyFolder(const std::string& path) {
    std::vector<std::string> names;
    return listFolder(path, names) && names.empty();
}

std::string interruptedError() { return "interrupted; nothing written"; }

// Both fields are needed: an inode number is unique only within one device.
struct Identity {
    dev_t device;
    ino_t inode;
    bool operator==(const Identity& other) const { return device == other.device && inode == other.inode; }
};

bool identityOf(const std::string& path, Identity& identity) {
    // stat follows links, so a link and the place it leads to get the same identity.
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return false;
    identity = {info.st_dev, info.st_ino};
    return true;
}

// The identities of path (when it exists) and of every folder above it up to
// the root, found through "..", which follows the folders as they are.
std::vector<Identity> identityChain(const std::string& path) {
    std::vector<Identity> chain;
    Identity identity{};
    std::string current = path;
    // An output not made yet: start at the nearest folder above it that exists.
    for (int i = 0; i < 256 && !identityOf(current, identity); ++i) {
        const std::string parent = parentFolderOrWorking(current);
        // A parent that is the path itself means there is nothing further up to try; the chain
        // stays empty.
        if (parent == current) return chain;
        current = parent;
    }
    chain.push_back(identity);
    // "/.." can be followed only from a folder, so for a file the climb continues from the folder
    // named in its path.
    if (!isDirectory(current)) {
        current = parentFolderOrWorking(current);
        if (!identityOf(current, identity)) return chain;
        chain.push_back(identity);
    }
    for (int i = 0; i < 4096; ++i) {
        current += "/..";
        // At the root ".." leads back to the root, so an identity equal to the last one ends the
        // climb.
        if (!identityOf(current, identity) || identity == chain.back()) break;
        chain.push_back(identity);
    }
    return chain;
}

bool holds(const std::vector<Identity>& chain, const Identity& identity) {
    for (const Identity& one : chain)
        if (one == identity) return true;
    return false;
}

const char* kindName(OutputKind kind) {
    switch (kind) {
        case OutputKind::package: return "package";
        case OutputKind::signedManifest: return "signed manifest";
        case OutputKind::chunkFolder: return "chunk folder";
        case OutputKind::catalogueTree: return "catalogue tree";
    }
    return "output";
}

bool startsWith(const std::string& path, const char* start) {
    const std::size_t length = std::strlen(start);
    std::string head;
    std::string error;
    int fd = -1;
    std::uint64_t size = 0;
    if (!openRegularFile(path, fd, size, error)) return false;
    head.resize(length);
    const ssize_t got = ::read(fd, &head[0], length);
    ::close(fd);
    // A file shorter than the marker gives a short read and so does not match.
    return got == static_cast<ssize_t>(length) && head == start;
}

// Chunk files 0, 1, ... and nothing else.
bool isChunkFolder(const std::string& path) {
    std::vector<std::string> names;
    if (!listFolder(path, names)) return false;
    for (const std::string& name : names) {
        struct stat info;
        // lstat does not follow links, so a link named "0" makes the folder fail. A folder with no
        // names at all would pass, but checkFolder has accepted empty folders before it asks for
        // the kind.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos ||
            ::lstat((path + "/" + name).c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            return false;
    }
    return true;
}

// api/hub/manifest beside packages/ and the licence page, and nothing else at the top.
bool isCatalogueTree(const std::string& path) {
    std::vector<std::string> names;
    if (!listFolder(path, names)) return false;
    // packages and licence may be absent; any other name at the top rules the folder out, and so
    // does a missing api/hub/manifest.
    for (const std::string& name : names)
        if (name != "api" && name != "packages" && name != "licence") return false;
    struct stat info;
    return ::lstat((path + "/api/hub/manifest").c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool isOutputOfKind(const std::string& path, OutputKind kind) {
    switch (kind) {
        case OutputKind::package: return startsWith(path, kPackageMagic);
        case OutputKind::signedManifest: return startsWith(path, kManifestMagic);
        case OutputKind::chunkFolder: return isChunkFolder(path);
        case OutputKind::catalogueTree: return isCatalogueTree(path);
    }
    return false;
}

std::string notOfKindError(const std::string& path, OutputKind kind) {
    return path + " exists and is not a " + kindName(kind) +
           " written earlier; --force replaces only that, so it is kept (choose another name)";
}

// An existing output goes only with --force, and only when it is an earlier
// output of the same kind; withoutForce says why it stays otherwise. Where
// --force would be refused too, it is not offered.
bool mayReplace(const std::string& path, bool force, OutputKind kind, const std::string& withoutForce, bool& replaces,
                std::string& error) {
    if (!isOutputOfKind(path, kind)) {
        error = force ? notOfKindError(path, kind)
                      : path + " already exists and is not a " + kindName(kind) +
                            " written earlier, so it is kept; choose another name";
        return false;
    }
    if (!force) {
        error = withoutForce;
        return false;
    }
    // The only place that sets replaces to true; the callers clear it first, so it also tells them
    // whether a replacement must be announced.
    replaces = true;
    return true;
}

bool checkFile(const std::string& path, bool force, OutputKind kind, bool& replaces, std::string& error) {
    replaces = false;
    struct stat info;
    // lstat examines the link itself, so even a link that leads nowhere counts as existing and is
    // refused below.
    if (::lstat(path.c_str(), &info) != 0) {
        // Only ENOENT shows that the name is free. After another failure, such as a folder that
        // may not be searched, it is unknown what is there, so the output is refused.
        if (errno == ENOENT) return true;
        error = "cannot examine " + path + ": " + systemError();
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = path + " exists and is not a regular file; outputs are written to regular files only";
        return false;
    }
    return mayReplace(path, force, kind, path + " already exists; give --force to replace it", replaces, error);
}

bool checkFolder(const std::string& path, bool force, OutputKind kind, bool& replaces, std::string& error) {
    replaces = false;
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) return true;
    if (!S_ISDIR(info.st_mode)) {
        error = path + " exists and is not a folder";
        return false;
    }
    // An empty folder needs no --force and leaves replaces false, so nothing is announced as lost.
    if (isEmptyFolder(path)) return true;
    return mayReplace(path, force, kind,
                      path + " already exists and is not an empty folder; give --force to replace it", replaces, error);
}

void sayReplaced(const std::string& path, OutputKind kind) {
    std::fprintf(stderr, "vesk-publish: --force: the %s at %s is replaced once the new one is complete\n",
                 kindName(kind), path.c_str());
}

// Ctrl-C and SIGTERM go to handler.
void onInterruptSignals(void (*handler)(int)) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    // No other signals are blocked during the handler, so SIGTERM can still arrive while SIGINT is
    // being handled.
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

void stopWritingOnInterruption() { onInterruptSignals(onInterruption); }

void endReadingOnInterruption(const char* command) {
    // The text must be complete before the handler is installed, since a signal may come right
    // after. snprintf cuts a long command name so that the text and its closing zero fit the
    // array.
    std::snprintf(readingInterruptedText, sizeof readingInterruptedText,
                  "\nvesk-publish %s: interrupted; it only reads, so nothing was changed\n", command);
    onInterruptSignals(onReadingInterrupted);
}

bool checkOutputSparesInputs(const std::string& output, const std::vector<InputPlace>& inputs, std::string& error) {
    // The output's chain is the same for all inputs, so it is built once; it works for an output
    // not made yet as well.
    const std::vector<Identity> outputChain = identityChain(output);
    Identity outputSelf{};
    const bool outputExists = identityOf(output, outputSelf);
    for (const InputPlace& input : inputs) {
        Identity inputSelf{};
        if (!identityOf(input.path, inputSelf)) continue;  // its reading says what is wrong
        // Must come before the two chain tests: each chain starts with the place itself, so an
        // identical input would otherwise be reported as lying inside.
        if (outputExists && outputSelf == inputSelf) {
            error =
                output + " is " + input.what + " " + input.path + "; it is never written over, not even with --force";
            return false;
        }
        // With the input folder /work/plugin and a new output /work/plugin/out/a.pkg, where out
        // does not exist, the chain is /work/plugin, /work, /. It holds the input, so the output
        // is refused.
        if (holds(outputChain, inputSelf)) {
            error = output + " lies inside " + input.what + " " + input.path +
                    "; an output is never written among what is read (choose another place)";
            return false;
        }
        // The reverse case, an input somewhere below the output. An output that does not exist
        // cannot hold anything, so the input's chain is built only for an existing one.
        if (outputExists && holds(identityChain(input.path), outputSelf)) {
            error = output + " holds " + input.what + " " + input.path +
                    "; replacing it would destroy it, so it is never replaced, not even with --force";
            return false;
        }
    }
    return true;
}

// Does nothing when no signal came. Call it with finished false only after the temporary has been
// removed, because the message says so and the program ends here without running destructors.
void endIfInterrupted(const char* command, bool finished, const std::string& output) {
    const int signalNumber = writingInterrupted;
    if (signalNumber == 0) return;
    if (finished) {
        // The signal came after the last check: the output is whole and in place.
        std::fprintf(stderr, "vesk-publish %s: interrupted after %s was finished; it is in place\n", command,
                     output.c_str());
        std::fflush(stderr);
        return;
    }
    const std::string step = lastStep();
    std::fprintf(stderr, "vesk-publish %s: interrupted%s; nothing written, temporary files removed\n", command,
                 step.empty() ? "" : (" while " + step).c_str());
    std::fflush(stderr);
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
    // Reached only if the raised signal did not end the program, for instance because it is
    // blocked. The status follows the shell's custom: 128 + 2 = 130 for SIGINT.
    std::_Exit(128 + signalNumber);
}

bool checkOutputFile(const std::string& path, bool force, OutputKind kind, std::string& error) {
    bool replaces = false;
    if (!checkFile(path, force, kind, replaces, error)) return false;
    // Announced here and not in the commit, so the maker reads it once, before the work starts.
    if (replaces) sayReplaced(path, kind);
    return true;
}

bool createTemporaryFile(const std::string& path, std::string& temporary, std::string& error) {
    // The temporary shares the target's folder because rename does not work across file systems.
    std::string pattern = path + ".tmp-XXXXXX";
    // mkstemp writes the chosen letters into its argument, so it needs a writable copy ending in a
    // zero.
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

bool commitTemporaryFile(const std::string& temporary, const std::string& path, bool force, OutputKind kind,
                         std::string& error) {
    bool replaces = false;
    // error must be empty on entry: text left from an earlier step is taken for a failure, and the
    // temporary is removed without being committed.
    if (writingInterrupted) error = interruptedError();
    if (!error.empty() || !checkFile(path, force, kind, replaces, error) ||
        ::rename(temporary.c_str(), path.c_str()) != 0) {
        // Empty here means that rename itself failed, since the other two ways in have set the
        // text; errno is read before unlink can change it.
        if (error.empty()) error = "cannot write " + path + ": " + systemError();
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool checkOutputFolder(const std::string& path, bool force, OutputKind kind, std::string& error) {
    bool replaces = false;
    if (!checkFolder(path, force, kind, replaces, error)) return false;
    if (replaces) sayReplaced(path, kind);
    return true;
}

bool commitTemporaryFolder(const std::string& temporary, const std::string& path, bool force, OutputKind kind,
                           std::string& error) {
    bool replaces = false;
    // As for files, error must come in empty, or the finished folder is thrown away.
    if (writingInterrupted) error = interruptedError();
    if (!error.empty() || !checkFolder(path, force, kind, replaces, error)) {
        removeTree(temporary);
        return false;
    }
    // rename replaces an empty folder; a full one is moved aside first.
    std::string aside;
    struct stat info;
    if (::lstat(path.c_str(), &info) == 0 && !isEmptyFolder(path)) {
        // mkdtemp reserves an unused name by making an empty folder, and rename may put the old
        // folder in its place.
        std::string pattern = path + ".old-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!::mkdtemp(name.data()) || ::rename(path.c_str(), name.data()) != 0) {
            error = "cannot move the old " + path + " aside: " + systemError();
            // Takes away the empty folder that was reserved; rmdir cannot remove one with
            // contents.
            if (name[0] != '\0') ::rmdir(name.data());
            removeTree(temporary);
            return false;
        }
        aside = name.data();
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot move the finished folder to " + path + ": " + systemError();
        // Puts the old folder back under its name, so that a failed replacement leaves the earlier
        // output where it was.
        if (!aside.empty()) ::rename(aside.c_str(), path.c_str());
        removeTree(temporary);
        return false;
    }
    // The old tree is deleted only now that the new one stands at path; until then it could still
    // be moved back.
    if (!aside.empty()) removeTree(aside);
    return true;
}

}  // namespace vesk::publish
