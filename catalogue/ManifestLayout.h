#pragma once
// The lines of a manifest's signed part, as the hub reads them and the
// publisher writes and checks them. Each line is TAB-separated fields, the
// first naming the line's kind; a package takes three fields: url, size in
// decimal, fingerprint.
//
//   date  <YYYY-MM-DD>
//   site  <origin>
//   plugin|expansion  <id> <plug-in kind> <version> <folder> <column 5> <arm64 package> <arm32 package>
//   hub   <id> <version> <folder> <arm64 package> <arm32 package>
//   serial  <unsigned decimal: grows with every catalogue the maker signs>
//   retire  <64 hex digits: an Ed25519 public key the hub must stop trusting>
//   index <package url> <index url> <index size in decimal> <index fingerprint>
//
// An "index" line gives the index of every package (of any line, before or
// after it) whose url is exactly its package url; of several such lines the
// last wins. Its fingerprint is 128 lower-case hex digits and its size above
// 0, or the line is ignored. Hubs that know no "index" line ignore it, as
// every line of a kind they do not know, and install as before.
#include <cstddef>

namespace vesk {

// The most the hub fetches of a manifest; a larger one is never read.
constexpr std::size_t kMaxManifestBytes = 1048576;

// Fields of each kind of line, the kind included. The hub reads lines with
// at least this many and ignores the rest; the publisher writes exactly this many.
constexpr std::size_t kDateLineFields = 2;
constexpr std::size_t kSiteLineFields = 2;
constexpr std::size_t kEntryLineFields = 12;
constexpr std::size_t kHubLineFields = 10;
constexpr std::size_t kSerialLineFields = 2;
constexpr std::size_t kRetireLineFields = 2;
constexpr std::size_t kIndexLineFields = 5;

// Where each field of a "plugin" or "expansion" line stands.
namespace entryField {
constexpr std::size_t kind = 0;
constexpr std::size_t id = 1;
constexpr std::size_t pluginKind = 2;  // what the plug-in is ("instrument", or "-")
constexpr std::size_t version = 3;
constexpr std::size_t folder = 4;
constexpr std::size_t column5 = 5;
constexpr std::size_t packageArm64 = 6;
constexpr std::size_t packageArm32 = 9;
}  // namespace entryField

// Where each field of the "hub" line stands.
namespace hubField {
constexpr std::size_t id = 1;
constexpr std::size_t version = 2;
constexpr std::size_t folder = 3;
constexpr std::size_t packageArm64 = 4;
constexpr std::size_t packageArm32 = 7;
}  // namespace hubField

// A package's fields, counted from its first.
namespace packageField {
constexpr std::size_t url = 0;
constexpr std::size_t size = 1;
constexpr std::size_t fingerprint = 2;
}  // namespace packageField

// Where each field of an "index" line stands.
namespace indexField {
constexpr std::size_t packageUrl = 1;
constexpr std::size_t url = 2;
constexpr std::size_t size = 3;
constexpr std::size_t fingerprint = 4;
}  // namespace indexField

}  // namespace vesk
