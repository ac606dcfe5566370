#pragma once
// The material of the install benchmark: plug-in folders of invented
// content, the same folders as hub packages (one piece or 16 MiB chunks) and
// as tar files, and the steps a person would take with standard tools.
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// A file to create: its path in the plug-in folder and its size.
struct PlannedFile {
    std::string path;
    std::uint64_t size = 0;
};

// Files whose package is exactly packageSize bytes: the fixed files as
// given, then fillerPath taking up the rest. Empty when they do not fit.
std::vector<PlannedFile> planPackage(std::vector<PlannedFile> fixed, const std::string& fillerPath,
                                     std::uint64_t packageSize);

// Creates folder with the planned files; contents are pseudo-random bytes
// drawn from seed (so no two files are alike and nothing compresses).
bool createPluginFolder(const std::string& folder, const std::vector<PlannedFile>& files, std::uint64_t seed,
                        std::string& error);

// What a catalogue needs of a published package.
struct Published {
    std::string urlPath;  // as the manifest gives it: "/pkg/..." (ending in "/" when chunked)
    std::uint64_t size = 0;
    std::string fingerprint;
    // The package's index (installer/PackageIndex.h), when one was written.
    std::string indexUrlPath;
    std::uint64_t indexSize = 0;
    std::string indexFingerprint;
};

// Packs folder with the publisher's packFolder and serves it under root:
// at urlPath in one piece, or split into numbered 16 MiB chunks when urlPath
// ends in "/".
// With withIndex, the package's index is written beside it as the publisher
// names it (the URL without its trailing "/", then ".vpi").
bool publishFolder(const std::string& folder, const std::string& root, const std::string& urlPath, Published& published,
                   std::string& error, bool withIndex = false);

// tar -cf tarPath -C parent name, where folder is parent/name.
bool tarFolder(const std::string& folder, const std::string& tarPath, std::string& error);

// BLAKE2b-512 of a file as b2sum writes it (128 lower-case hex digits).
std::string fileFingerprint(const std::string& path);

// Regular files below folder and their total size.
struct FolderFigures {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
};
FolderFigures measureFolder(const std::string& folder);

// One run of the standard tools: curl to files, b2sum -c, tar -x each file.
struct ToolRun {
    bool ok = false;
    std::string failure;
    double seconds = 0.0;  // the three steps, end to end
    double curlSeconds = 0.0;
    double b2sumSeconds = 0.0;
    double tarSeconds = 0.0;
    double cpuSeconds = 0.0;             // of every program run
    std::uint64_t peakRssKilobytes = 0;  // the largest of any program run
    std::int64_t driveBytes = 0;         // sent towards the drive by every program run
    double syncSeconds = 0.0;            // sync -f of the destination afterwards, apart from the rest
};

// Downloads each url to the file of the same index (one curl for all),
// checks them against sumsFile with b2sum -c, and extracts each into
// destination with tar -x; then, timed apart, syncs the destination's file
// system as the hub does before it reports success.
// With piecesOfOneTar, the downloads are consecutive pieces of one tar file:
// one `cat ... | tar -x` extracts them all.
ToolRun runStandardTools(const std::vector<std::string>& urls, const std::vector<std::string>& downloads,
                         const std::string& caBundle, const std::string& sumsFile, const std::string& destination,
                         bool piecesOfOneTar = false);

// Splits file into count pieces of equal size (the last takes the rest),
// file.00, file.01, ..., and removes it. The names of the pieces, empty on
// failure.
std::vector<std::string> splitFile(const std::string& file, int count);

}  // namespace bench
