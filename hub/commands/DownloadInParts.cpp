// A package served in numbered 16 MiB chunks: streamed to a ".dl" file beside
// the plug-in folders, hashed on the way, then unpacked.
#include <cstdio>

#include "catalogue/Crypto.h"
#include "installer/DownloadFile.h"
#include "installer/InstallPackage.h"
#include "hub/commands/PresetsBeforeSwap.h"
#include "config/Settings.h"
#include "hub/VeskHub.h"

namespace vesk {

namespace {
constexpr std::uint64_t kChunkSize = 16777216;
constexpr int kAttemptsPerChunk = 3;

// Hashes a chunk's body while it arrives, overlapping the hash with the
// transfer instead of running it afterwards.
void hashArrivingBytes(const std::uint8_t* data, std::size_t length, void* hash) {
    static_cast<Blake2bStream*>(hash)->update(data, length);
}
}  // namespace

bool VeskHub::downloadInParts(const ManifestEntry& entry, const std::string& displayName,
                              const PackageInfo& package, const std::string& url) {
    const std::string path = pluginsFolder + "/" + entry.folder + ".dl";
    FILE* file = createDownloadFile(path);
    if (file == nullptr) {
        setText(kInfo, displayName + ": cannot write on the drive.");
        return false;
    }

    // The running hash covers the chunks written so far. Each attempt hashes
    // its body on a copy, which is kept only when the chunk is written, so
    // bytes of a failed attempt never reach the fingerprint.
    Blake2bStream hash;
    Blake2bStream attemptHash;
    const std::uint64_t chunks = (package.size + kChunkSize - 1) / kChunkSize;
    // One body for every chunk, reserved once at its largest, so it is never
    // grown (and copied) during a transfer.
    std::vector<std::uint8_t> body;
    FetchOptions fetchOptions;
    const std::uint64_t largestChunk = package.size < kChunkSize ? package.size : kChunkSize;
    fetchOptions.expectedBytes = static_cast<std::size_t>(largestChunk + 1024);
    fetchOptions.onData = &hashArrivingBytes;
    fetchOptions.context = &attemptHash;
    fetchOptions.stop = &transferStop;
    for (std::uint64_t i = 0; i < chunks; ++i) {
        setText(kInfo, "Downloading " + displayName + ": " + std::to_string(i * 100 / chunks) + "%");
        setProgress(static_cast<double>(i) / static_cast<double>(chunks));

        const std::uint64_t begin = i * kChunkSize;
        const std::uint64_t length = package.size - begin < kChunkSize ? package.size - begin : kChunkSize;
        const std::string chunkUrl = url + std::to_string(i);
        long status = 0;
        std::string error;
        bool received = false;
        for (int attempt = 0; attempt < kAttemptsPerChunk && !received; ++attempt) {
            attemptHash = hash;
            status = httpClient.fetch(chunkUrl, body, error, transferTimeLimit(120),
                                      static_cast<std::size_t>(length + 1024), fetchOptions);
            received = status == 200 && static_cast<std::uint64_t>(body.size()) == length;
        }

        bool written = received && std::fwrite(body.data(), 1, body.size(), file) == body.size();
        if (!written) {
            std::fclose(file);
            std::remove(path.c_str());
            if (!received)
                setText(kInfo, "Download of " + displayName + " failed: " +
                                   (!error.empty() ? error : "HTTP " + std::to_string(status)));
            else
                setText(kInfo, displayName + ": drive full? Old version kept.");
            writeLog("download " + displayName + " part " + std::to_string(i) + ": " + std::to_string(status) + " " +
                     error);
            return false;
        }
        hash = attemptHash;  // the written chunk joins the fingerprint
    }

    if (std::fclose(file) != 0) {
        std::remove(path.c_str());
        setText(kInfo, displayName + ": drive full? Old version kept.");
        return false;
    }
    if (toHex(hash.finish()) != package.fingerprint) {
        std::remove(path.c_str());
        setText(kInfo, displayName + ": download damaged. Old version kept.");
        writeLog("install " + displayName + ": b2");
        return false;
    }

    setText(kInfo, "Installing " + displayName + "...");
    std::string installError;
    PresetsBeforeSwap backup(*this, displayName);
    bool installed = installPackageFile(path, package.size, pluginsFolder, entry.folder, installError, &backup);
    std::remove(path.c_str());
    if (!installed) {
        setText(kInfo, displayName + ": " + installError + ". Old version kept.");
        writeLog("install " + displayName + ": " + installError);
        return false;
    }
    writeLog("installed " + displayName + " " + entry.version);
    if (!installBusy) setText(kRestart, "RESTART YOUR MPC NOW");
    return true;
}

}  // namespace vesk
