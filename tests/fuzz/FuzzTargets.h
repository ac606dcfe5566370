#pragma once
// The fuzz targets. Each takes one input of any bytes, runs it through the
// code under test and checks what must hold for every input (FuzzCheck.h).
// libFuzzer drives them one by one (LibFuzzerMain.cpp); the replay test runs
// the committed corpus through all of them in every build.
#include <cstddef>
#include <cstdint>

namespace vesk::fuzz {

using Target = int (*)(const std::uint8_t* data, std::size_t size);

int parsePackageTarget(const std::uint8_t* data, std::size_t size);
int installPackageFileTarget(const std::uint8_t* data, std::size_t size);
int manifestTarget(const std::uint8_t* data, std::size_t size);
int manifestKeysTarget(const std::uint8_t* data, std::size_t size);
int setChunkTarget(const std::uint8_t* data, std::size_t size);
int processEventsTarget(const std::uint8_t* data, std::size_t size);
int stringToParameterTarget(const std::uint8_t* data, std::size_t size);
int installedVersionTarget(const std::uint8_t* data, std::size_t size);
int infoSplitTarget(const std::uint8_t* data, std::size_t size);
int elfNoteTarget(const std::uint8_t* data, std::size_t size);
int packageIndexTarget(const std::uint8_t* data, std::size_t size);
int presetFileTarget(const std::uint8_t* data, std::size_t size);

struct NamedTarget {
    const char* name;  // also the corpus folder: corpus/<name>
    Target run;
};

inline constexpr NamedTarget kTargets[] = {
    {"parse_package", &parsePackageTarget},
    {"install_package_file", &installPackageFileTarget},
    {"manifest", &manifestTarget},
    {"manifest_keys", &manifestKeysTarget},
    {"set_chunk", &setChunkTarget},
    {"process_events", &processEventsTarget},
    {"string_to_parameter", &stringToParameterTarget},
    {"installed_version", &installedVersionTarget},
    {"info_split", &infoSplitTarget},
    {"elf_note", &elfNoteTarget},
    {"package_index", &packageIndexTarget},
    {"preset_file", &presetFileTarget},
};

}  // namespace vesk::fuzz
