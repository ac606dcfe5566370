/*
 * Judges a library by a chain of checks that ends at the first problem found. The ELF reader fills
 * one record of symbols, libraries and versions from the bytes; then the entry point, the needed
 * libraries and the needed symbol versions are tested in that order. Versions are split into lists
 * of numbers, so that they compare by value and not as text. The optional second record excuses
 * libraries and versions by exact name.
 */
#include "installer/PluginLoadCheck.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/Decimal.h"
#include "base/SplitFields.h"

namespace vesk {

namespace {

// The C library's own libraries by their exact sonames, the loader of each
// processor the hub is built for included.
bool isCLibrary(const std::string& name) {
    static const char* const kNames[] = {"libc.so.6",           "libm.so.6",           "libdl.so.2",
                                         "libpthread.so.0",     "librt.so.1",          "ld-linux-aarch64.so.1",
                                         "ld-linux-armhf.so.3", "ld-linux-x86-64.so.2"};
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A C library version ("2.17", "2.2.5") as its numbers; false when it is
// not one (GLIBC_PRIVATE, an empty piece).
bool versionNumbers(const std::string& text, std::vector<std::uint64_t>& numbers) {
    // The list may hold leading pieces when a later one fails, so it counts only after true.
    numbers.clear();
    for (const std::string& piece : splitFields(text, '.')) {
        std::uint64_t number = 0;
        if (!parseDecimal(piece, number)) return false;
        numbers.push_back(number);
    }
    return !numbers.empty();
}

// -1, 0 or 1 as a is below, equal to or above b; missing pieces are 0.
int compareNumbers(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b) {
    // Compares piece by piece as numbers: "2.17" is above "2.2.5" because 17 exceeds 2, and "2.28"
    // equals "2.28.0" because the missing piece counts as 0.
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const std::uint64_t x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

bool contains(const std::vector<std::string>& list, const std::string& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

}  // namespace

std::string pluginLoadProblem(const void* data, std::size_t size, const std::string& cLibraryVersion,
                              const elf::LoaderNeeds* alsoOffered) {
    elf::LoaderNeeds needs;
    std::string error;
    if (!elf::readLoaderNeeds(data, size, needs, error)) return "cannot be read as the loader reads it: " + error;

    // One fitting definition is enough, wherever it stands among the symbols; the second flag only
    // chooses the clearer message when none fits.
    bool entry = false, entryOfOtherKind = false;
    for (const elf::DynamicSymbol& symbol : needs.symbols) {
        if (symbol.name != "VSTPluginMain" || !symbol.defined) continue;
        if (symbol.global && symbol.function && symbol.visible)
            entry = true;
        else
            entryOfOtherKind = true;
    }
    if (!entry)
        return entryOfOtherKind ? "has VSTPluginMain, but not as an exported global function"
                                : "does not export VSTPluginMain";

    for (const std::string& library : needs.libraries) {
        if (isCLibrary(library) || (alsoOffered && contains(alsoOffered->libraries, library))) continue;
        return "needs " + library + ", which is not part of the C library";
    }

    // The device's own version must parse before anything is compared with it; otherwise the
    // answer is a problem, not a pass.
    std::vector<std::uint64_t> here;
    if (!versionNumbers(cLibraryVersion, here))
        return "cannot be checked against C library \"" + cLibraryVersion + "\"";
    for (const std::string& version : needs.versions) {
        // This comes before the prefix tests, so a host that carries the C++ runtime can excuse
        // GLIBCXX_ and CXXABI_ names.
        if (alsoOffered && contains(alsoOffered->versions, version)) continue;
        if (startsWith(version, "GLIBCXX_") || startsWith(version, "CXXABI_"))
            return "needs the C++ runtime (" + version + ")";
        std::vector<std::uint64_t> needed;
        // Dropping the 6 characters of "GLIBC_" leaves the number: "GLIBC_2.34" gives 2 and 34,
        // while "GLIBC_PRIVATE" gives no number and is refused.
        if (!startsWith(version, "GLIBC_") || !versionNumbers(version.substr(6), needed))
            return "needs " + version + ", which no C library release provides";
        // An equal version passes: against "2.28", GLIBC_2.28 is accepted and GLIBC_2.34 is
        // refused.
        if (compareNumbers(needed, here) > 0) return "needs " + version + ", newer than C library " + cLibraryVersion;
    }
    return "";
}

}  // namespace vesk
