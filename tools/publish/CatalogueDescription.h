#pragma once
// The catalogue description that `vesk-publish catalogue` builds a catalogue
// from: a small text file, one setting or release per line.
//
//     # comment lines and blank lines are ignored
//     site https://catalogue.example.invalid
//     date 2026-12-01
//     chunk-above 16777216
//     licence licence.txt
//     hub 1.3.0 "Studio Vesk - VST - Vesk Hub" hub/arm64 hub/arm32
//     plugin VsGf 1.4.0 "Studio Vesk - VST - Grainfield" grainfield kind=instrument
//     plugin VsTw 2.0.1 "Studio Vesk - VST - Tidewater Pad" tidewater/arm64 tidewater/arm32
//
// Words are separated by blanks or tabs. A word holding blanks is written in
// double quotes; a quoted word runs to the next double quote (it cannot hold
// one itself). A carriage return at the end of a line is dropped.
//
//   site <origin>        required, once: "https://" and the host, optionally
//                        ":port", no path and no trailing "/". Must be the
//                        origin the hub is built with, byte for byte.
//   date <YYYY-MM-DD>    optional, once; today's UTC date when missing.
//   chunk-above <bytes>  optional, once; packages larger than this are served
//                        in 16 MiB chunks behind a URL ending in "/", the
//                        others in one piece. Default 16777216.
//   retire <public-key>  64 hex digits: a signing key the hubs must stop
//                        trusting (one line per key).
//   licence <file>       the licence the hub asks the musician to accept,
//                        published at <site>/licence, where the hub points.
//   hub <version> <folder-name> <arm64-folder> [<arm32-folder>]
//                        optional, once: the hub's own release.
//   plugin <id> <version> <folder-name> <arm64-folder> [<arm32-folder>] [kind=<text>]
//                        one line per plug-in, in catalogue order.
//
// <id> is the plug-in's VST unique ID: exactly 4 letters or digits, each id
// once. <version> is dotted decimal (1.4.0). <folder-name> is the folder the
// hub installs into ("Studio Vesk - VST - " and a name, as the hub requires;
// each name once). The arm64/arm32 folders hold the plug-in's files for each
// build; relative folders are taken relative to the description file's
// folder. Without an arm32 folder, or when both name the same folder, one
// package serves both builds. kind= sets the manifest's second column (the
// hub keeps it but does not read it; "-" when not given); a folder whose name
// starts with "kind=" is written as ./kind=...
#include <cstdint>
#include <string>
#include <vector>

namespace vesk::publish {

constexpr std::uint64_t kDefaultChunkAbove = 16777216;

// One release: the hub's own or a plug-in's.
struct ReleaseDescription {
    std::size_t line = 0;  // where the description names it, for messages
    std::string id;        // empty for the hub
    std::string version;
    std::string folderName;   // the install folder on the device
    std::string kind = "-";   // column 2 of a plugin line
    std::string arm64Folder;  // source folders, resolved against the description's folder
    std::string arm32Folder;
    bool sharedPackage = false;  // both builds come from the same folder: one package
};

struct CatalogueDescription {
    std::string site;
    std::string date;  // empty: today's UTC date
    std::uint64_t chunkAbove = kDefaultChunkAbove;
    std::vector<std::string> retiredKeys;  // 64 lower-case hex digits each
    std::string licenceFile;               // resolved; empty when the description names none
    bool hasHub = false;
    ReleaseDescription hub;
    std::vector<ReleaseDescription> plugins;
};

// Reads and checks a description: its grammar, every value, that every
// folder exists, that ids and install folder names are unique. Every
// problem is listed, each naming the file and line ("file:3: ...").
[[nodiscard]] bool readCatalogueDescription(const std::string& path, CatalogueDescription& description,
                                            std::vector<std::string>& problems);

// The same from text already read; baseFolder resolves relative folders and
// source names the text in messages.
[[nodiscard]] bool parseCatalogueDescription(const std::string& text, const std::string& baseFolder,
                                             const std::string& source, CatalogueDescription& description,
                                             std::vector<std::string>& problems);

// Digits separated by single dots, e.g. 1.4.0.
bool isDottedDecimal(const std::string& text);

// Four, two and two digits joined by dashes (YYYY-MM-DD), a real day or not.
bool isDateShape(const std::string& text);

// YYYY-MM-DD naming a day that exists (2027-02-29 does not).
bool isRealDate(const std::string& text);

// "https://" and a host of letters, digits, dots and dashes, optionally
// ":" and a port 1..65535; nothing else.
bool isValidOrigin(const std::string& text);

// The name shown in messages: the install folder name without its
// "Studio Vesk - VST - " prefix.
std::string releaseName(const ReleaseDescription& release);

}  // namespace vesk::publish
