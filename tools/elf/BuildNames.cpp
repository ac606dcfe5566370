/*
 * Matches processors to builds by name: "any" takes arm64 and arm32, another build only its own
 * name.
 */
#include "tools/elf/BuildNames.h"

namespace vesk::elf {

bool fitsBuild(const std::string& processor, const std::string& build) {
    // Even "any" refuses other processors, x86_64 for one.
    if (build == "any") return processor == "arm64" || processor == "arm32";
    return processor == build;
}

std::string buildProcessors(const std::string& build) { return build == "any" ? "arm64 or arm32" : build; }

}  // namespace vesk::elf
