// A package served in numbered 16 MiB chunks: streamed to a ".dl" file beside
// the plug-in folders, fingerprinted on the way, then unpacked.
#include <cstdio>

#include "catalogue/Crypto.h"
#include "installer/ChunkWriter.h"
#include "installer/DownloadFile.h"
#include "installer/InstallPackage.h"
#include "hub/commands/PresetsBeforeSwap.h"
#include "config/Settings.h"
#include "hub/commands/RetryReport.h"
#include "hub/VeskHub.h"

namespace vesk {

namespace {
constexpr std::uint64_t kChunkSize = 16777216;
}  // namespace

// Fetches the chunks one after the other while the writer puts the one
// before on the drive and into the fingerprint. A chunk that fails its last
// attempt, or one the drive took only in part, ends the download with the
// chunk's message and log line; a failed write counts before a later chunk's
// failed fetch, as it came first. The writer's thread is gone on return, so
// the caller may close the file; it shows failure's texts once the file is gone.
bool VeskHub::fetchChunksInto(std::FILE* file, const std::string& displayName, const PackageInfo& package,
                              const std::string& url, Digest512& digest, ChunkFailure& failure) {
    ChunkWriter writer(file);
    const auto driveFull = [&] {
        failure.info = displayName + ": drive full? Old version kept.";
        failure.log = "download " + displayName + " part " + std::to_string(writer.failedChunk()) + ": 200 ";
        return false;
    };
    const std::uint64_t chunks = (package.size + kChunkSize - 1) / kChunkSize;
    // Two bodies take turns, one fetched while the writer has the other; each
    // is reserved at its chunk's length, so neither is grown (and copied)
    // during a transfer.
    std::vector<std::uint8_t> body;
    FetchRequest fetchRequest;
    fetchRequest.timeoutSeconds = transferTimeLimit(120);
    fetchRequest.lowSpeedSeconds = 30;  // nothing for half a minute: the link is gone
    fetchRequest.stop = &transferStop;
    for (std::uint64_t i = 0; i < chunks; ++i) {
        setText(kInfo, "Downloading " + displayName + ": " + std::to_string(i * 100 / chunks) + "%");
        setProgress(static_cast<double>(i) / static_cast<double>(chunks));

        const std::uint64_t begin = i * kChunkSize;
        const std::uint64_t length = package.size - begin < kChunkSize ? package.size - begin : kChunkSize;
        const std::string chunkUrl = url + std::to_string(i);
        fetchRequest.url = chunkUrl;
        fetchRequest.maxBytes = static_cast<std::size_t>(length + 1024);
        fetchRequest.expectedBytes = length;
        RetryReport report(*this, displayName + " part " + std::to_string(i),
                           "Downloading " + displayName + ": " + std::to_string(i * 100 / chunks) + "%");
        const FetchResult result = fetchResumable(httpClient, fetchRequest, body, packageRetrySettings(), &report);
        const long status = result.status;
        const std::string& error = result.detail;
        const bool received = status == 200 && static_cast<std::uint64_t>(body.size()) == length;
        if (!received) {
            // Closing the plug-in stopped the transfer: what is left unwritten no longer matters.
            if (!transferStop.requested() && !writer.finish()) return driveFull();
            failure.info = "Download of " + displayName + " failed: " +
                           (!error.empty() ? error : "HTTP " + std::to_string(status));
            failure.log = "download " + displayName + " part " + std::to_string(i) + ": " + std::to_string(status) +
                          " " + error;
            return false;
        }
        if (!writer.handOver(i, body)) return driveFull();
    }
    if (!writer.finish()) return driveFull();
    digest = writer.digest();
    return true;
}

bool VeskHub::downloadInParts(const ManifestEntry& entry, const std::string& displayName,
                              const PackageInfo& package, const std::string& url) {
    const std::string path = pluginsFolder + "/" + entry.folder + ".dl";
    FILE* file = createDownloadFile(path);
    if (file == nullptr) {
        setText(kInfo, displayName + ": cannot write on the drive.");
        return false;
    }

    Digest512 digest{};
    ChunkFailure failure;
    if (!fetchChunksInto(file, displayName, package, url, digest, failure)) {
        std::fclose(file);
        std::remove(path.c_str());
        setText(kInfo, failure.info);
        writeLog(failure.log);
        return false;
    }
    if (std::fclose(file) != 0) {
        std::remove(path.c_str());
        setText(kInfo, displayName + ": drive full? Old version kept.");
        return false;
    }
    if (toHex(digest) != package.fingerprint) {
        std::remove(path.c_str());
        setText(kInfo, displayName + ": download damaged. Old version kept.");
        writeLog("install " + displayName + ": b2");
        return false;
    }

    setText(kInfo, "Installing " + displayName + "...");
    std::string installError;
    PresetsBeforeSwap backup(*this, displayName);
    bool installed = installDownloadedPackage(path, package.size, pluginsFolder, entry.folder, installError, &backup);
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
