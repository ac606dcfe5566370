#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vesk {

using ManifestKey = std::array<std::uint8_t, 32>;

// True when text is a manifest signed with key; signedBody then holds the
// signed part (magic line and body lines, ending with the LF before "sig").
// Only the last "sig" line counts: this is how every hub with one key reads it.
[[nodiscard]] bool verifyManifest(const std::string& text, const ManifestKey& key, std::string& signedBody);

// The outcome of checking a manifest against several keys.
struct ManifestKeyMatch {
    bool verified = false;         // a line verified with a key that is not retired
    std::size_t keyIndex = 0;      // that key's place in the list (when verified)
    std::size_t line = 0;          // that "sig" line, counted from 1 at the first one
    bool retiredOnly = false;      // not verified, but a line verified with a retired key
    std::size_t retiredIndex = 0;  // the newest such key's place (when retiredOnly)
};

// How many "sig" lines, counted back from the last, a hub tries: a catalogue
// carries one per key of a rotation, and each try hashes the whole text.
constexpr std::size_t kMaxSignatureLinesTried = 8;

// A manifest signed in layers: each "sig" line signs everything before it
// (the body, then the earlier "sig" lines). The lines are tried from the last
// backwards, each with every key; the first that verifies with a key not
// marked retired wins, and signedBody is then the text before that line.
// keys and retired have the same length.
[[nodiscard]] bool verifyManifestKeys(const std::string& text, const std::vector<ManifestKey>& keys,
                                      const std::vector<bool>& retired, std::string& signedBody,
                                      ManifestKeyMatch& match);

}  // namespace vesk
