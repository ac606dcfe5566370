// Fingerprints and the two formats the hub reads:
//   blake2b512/oneCall      the crypto module's one-call BLAKE2b-512 (256 MiB)
//   blake2b512/stream16MiB  its incremental form fed 16 MiB at a time, as a
//                           chunked download feeds it
//   b2sumProgram            coreutils b2sum run as a program on a 256 MiB file
//                           of the same bytes (in the page cache), wall time
//                           per run; its digest must equal ours
//   parsePackage            a package of 5000 entries held in memory
//   manifest/verify+parse   verifyManifest and parseManifest of a 1 MiB manifest
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/Crypto.h"
#include "bench/BenchSupport.h"
#include "catalogue/Manifest.h"
#include "catalogue/ManifestVerify.h"
#include "installer/InstallFailure.h"
#include "installer/PackageFormat.h"
#include "installer/PackageWriter.h"
#include "tools/publish/ManifestSigning.h"
#include "tools/publish/SigningKeys.h"

namespace {

// Must stay a multiple of kStreamPiece, here 16 pieces: blake2bStream hands over a full piece each
// time and would otherwise read past the end of the buffer.
constexpr std::size_t kHashBytes = 256u << 20;
constexpr std::size_t kStreamPiece = 16u << 20;

// Reproducible bytes that no compressor or hash shortcut could exploit.
void fillPseudoRandom(std::uint8_t* data, std::size_t length, std::uint64_t seed) {
    // SplitMix64: a counter advanced by a fixed odd step, whose value is then mixed into eight
    // output bytes. The same seed gives the same bytes on each run.
    std::uint64_t state = seed;
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        state += 0x9e3779b97f4a7c15ull;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        z ^= z >> 31;
        // Copying through memcpy puts no alignment demand on data, which a write through a 64-bit
        // pointer would.
        std::memcpy(data + i, &z, 8);
    }
    // Fills the up to seven bytes left after the last whole word. With length 10, one word is
    // written and bytes 8 and 9 become 24 and 155; with kHashBytes nothing is left over.
    for (; i < length; ++i) data[i] = static_cast<std::uint8_t>(i * 131u);
}

// The same data in memory and on disk, with its digest as hex text, against which the streamed
// form and b2sum are compared.
struct HashInput {
    std::vector<std::uint8_t> bytes;
    std::string file;
    std::string hex;
};

std::unique_ptr<bench::TempFolder> workFolder;
std::unique_ptr<HashInput> hashInput;

// Makes the input on first use and keeps it for later benchmarks, so a run filtered to the package
// or manifest benchmarks never pays for the 256 MiB. workFolder must already exist. Callers fetch
// the input before their timing loop, which keeps the set-up out of the figures.
HashInput& input() {
    if (!hashInput) {
        hashInput = std::make_unique<HashInput>();
        hashInput->bytes.resize(kHashBytes);
        fillPseudoRandom(hashInput->bytes.data(), kHashBytes, 1);
        hashInput->hex = vesk::toHex(vesk::blake2b512(hashInput->bytes.data(), kHashBytes));
        hashInput->file = workFolder->file("hash-input.bin");
        std::FILE* file = std::fopen(hashInput->file.c_str(), "wb");
        // If the file cannot be created, the in-memory benchmarks still work, and b2sumProgram
        // reports the failure through b2sum's exit code.
        if (file != nullptr) {
            std::fwrite(hashInput->bytes.data(), 1, kHashBytes, file);
            std::fclose(file);
        }
    }
    return *hashInput;
}

void blake2bOneCall(benchmark::State& state) {
    HashInput& in = input();
    for (auto _ : state) {
        vesk::Digest512 digest = vesk::blake2b512(in.bytes.data(), in.bytes.size());
        benchmark::DoNotOptimize(digest.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kHashBytes));
}

void blake2bStream(benchmark::State& state) {
    HashInput& in = input();
    for (auto _ : state) {
        // A new stream for each iteration, since finish() ends the digest of the one before.
        vesk::Blake2bStream stream;
        for (std::size_t offset = 0; offset < in.bytes.size(); offset += kStreamPiece)
            stream.update(in.bytes.data() + offset, kStreamPiece);
        vesk::Digest512 digest = stream.finish();
        benchmark::DoNotOptimize(digest.data());
        // Shows that cutting the input into pieces leaves the digest unchanged. Turning 64 bytes
        // into hex is timed too, but is negligible beside hashing 256 MiB.
        if (vesk::toHex(digest) != in.hex) state.SkipWithError("streamed digest differs");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kHashBytes));
}

void b2sumProgram(benchmark::State& state) {
    HashInput& in = input();
    bench::runProgram({"b2sum", in.file});  // the file into the page cache
    // Summed over the timed runs only, not the warm-up above. Five runs cover 1280 MiB, so a sum
    // of 2.5 s would be reported as 512 MiB/s.
    double cpuSeconds = 0.0;
    for (auto _ : state) {
        const bench::ProgramRun run = bench::runProgram({"b2sum", in.file});
        if (run.exitCode != 0) {
            state.SkipWithError("b2sum failed");
            return;
        }
        // b2sum prints the digest and then the file name, so only the leading 128 characters are
        // compared. Output shorter than that counts as different.
        if (run.out.compare(0, in.hex.size(), in.hex) != 0) {
            state.SkipWithError("b2sum's digest differs from the crypto module's");
            return;
        }
        // This is the time the benchmark reports, because it is registered with UseManualTime; the
        // work of starting the program and reading its output around run.seconds stays out.
        state.SetIterationTime(run.seconds);
        cpuSeconds += run.cpuSeconds;
    }
    // b2sum's own CPU time, comparable with the CPU time of the module's runs.
    state.counters["b2sum_cpu_MiB_per_s"] =
        static_cast<double>(state.iterations()) * static_cast<double>(kHashBytes) / 1048576.0 / cpuSeconds;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kHashBytes));
}

// Builds plugin.json plus 4999 files in banks of 100, with sizes from 64 to 664 bytes. File 250,
// for example, lands in Bank 02 with 564 bytes. The running number keeps each path unique.
std::vector<std::uint8_t> packageOf5000Entries() {
    std::vector<vesk::PackageFile> files;
    files.reserve(5000);
    files.push_back({"plugin.json", "{\"name\": \"Zephyrine Chorus\", \"version\": \"2.4.1\"}\n"});
    for (int i = 1; i < 5000; ++i) {
        char path[96];
        std::snprintf(path, sizeof path, "Samples/Bank %02d/Zephyrine Chorus %04d.wav", i / 100, i);
        files.push_back({path, std::string(static_cast<std::size_t>(64 + (i % 7) * 100), 'w')});
    }
    return vesk::buildPackage(files);
}

void parsePackageBench(benchmark::State& state) {
    const std::vector<std::uint8_t> package = packageOf5000Entries();
    std::vector<vesk::PackageEntry> entries;
    vesk::InstallFailure failure;
    for (auto _ : state) {
        if (!vesk::parsePackage(package.data(), package.size(), entries, failure)) {
            state.SkipWithError("the package built for the benchmark was refused");
            return;
        }
        benchmark::DoNotOptimize(entries.data());
    }
    state.counters["entries"] = static_cast<double>(entries.size());
    state.counters["package_bytes"] = static_cast<double>(package.size());
}

// "VESKHUB1", date and site, then plug-in lines up to about 1 MiB, signed.
std::string manifestOfOneMebibyte(const vesk::publish::SecretKey& key) {
    std::string body = "VESKHUB1\ndate\t2026-12-01\nsite\thttps://catalogue.studiovesk.invalid\n";
    // As long as a BLAKE2b-512 digest in hex, but made up: verifying and parsing the manifest
    // needs no package behind it.
    const std::string fingerprint(128, 'a');
    // Stops 512 bytes short of 1 MiB. A line takes under 400 bytes, so the last one added cannot
    // push the unsigned body past 1 MiB.
    for (int i = 0; body.size() < (1u << 20) - 512; ++i) {
        char id[8];
        // The remainder keeps the id at four characters, so ids repeat from i = 1000 on, while
        // folder and url stay distinct.
        std::snprintf(id, sizeof id, "X%03d", i % 1000);
        const std::string folder = "Studio Vesk - VST - Invented Plug-in " + std::to_string(i);
        const std::string url = "/pkg/invented-" + std::to_string(i) + "/";
        body += "plugin\t" + std::string(id) + "\tinstrument\t1.0." + std::to_string(i) + "\t" + folder + "\t\t" + url +
                "\t" + std::to_string(1000000 + i) + "\t" + fingerprint + "\t" + url + "\t" +
                std::to_string(1000000 + i) + "\t" + fingerprint + "\n";
    }
    return vesk::publish::signManifestBody(body, key);
}

void manifestVerifyAndParse(benchmark::State& state) {
    vesk::publish::SecretKey key;
    vesk::publish::generateKey(key);
    const vesk::publish::PublicKey publicKey = key.publicKey();
    const std::string text = manifestOfOneMebibyte(key);
    const int part = static_cast<int>(state.range(0));  // 0 both, 1 verify, 2 parse
    std::string signedBody;
    // Runs before the timing in all three modes, because parse-only mode also needs the verified
    // body as its input.
    if (!vesk::verifyManifest(text, publicKey, signedBody)) {
        state.SkipWithError("the manifest does not verify");
        return;
    }
    // A separate copy, since the timed verifyManifest calls write to signedBody while the parser
    // needs an input that stays put.
    const std::string verified = signedBody;
    vesk::Manifest manifest;
    for (auto _ : state) {
        if (part != 2 && !vesk::verifyManifest(text, publicKey, signedBody)) {
            state.SkipWithError("the manifest does not verify");
            return;
        }
        if (part != 1 && !vesk::parseManifest(verified, manifest)) {
            state.SkipWithError("the manifest does not parse");
            return;
        }
        benchmark::DoNotOptimize(manifest.entries.data());
    }
    state.SetLabel(part == 0 ? "verify+parse" : part == 1 ? "verify" : "parse");
    state.counters["manifest_bytes"] = static_cast<double>(text.size());
    // Stays 0 in verify-only mode, where nothing is parsed.
    state.counters["entries"] = static_cast<double>(manifest.entries.size());
    // Counts the whole signed text in all three modes, so their throughputs can be compared
    // directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

}  // namespace

BENCHMARK(blake2bOneCall)->Name("blake2b512/oneCall")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(blake2bStream)->Name("blake2b512/stream16MiB")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(b2sumProgram)->Name("b2sumProgram")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(parsePackageBench)->Name("parsePackage/5000")->Unit(benchmark::kMicrosecond);
BENCHMARK(manifestVerifyAndParse)->Name("manifest")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The folder has to exist before any benchmark calls input(), which writes the hash file there;
// both globals are released while main still runs, the input before its folder.
int main(int argc, char** argv) {
    workFolder = std::make_unique<bench::TempFolder>("vesk-bench-formats");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    hashInput.reset();
    workFolder.reset();
    return 0;
}
