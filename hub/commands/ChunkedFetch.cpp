// A package served in numbered 16 MiB chunks: streamed to a ".dl" file beside
// the plug-in folders, fingerprinted on the way, then unpacked. Whole chunks
// are kept with a record beside the file (installer/DownloadRecord.h), so a
// download cut short goes on where it stopped at the next install.
#include <cstdio>

#include "base/Crypto.h"
#include "config/Settings.h"
#include "hub/CatalogueSession.h"
#include "hub/HubDisplay.h"
#include "hub/HubDrive.h"
#include "hub/HubLog.h"
#include "hub/Messages.h"
#include "hub/Outcome.h"
#include "hub/RetryReport.h"
#include "hub/commands/InstallPipeline.h"
#include "hub/surface/ControlSurface.h"
#include "installer/ChunkWriter.h"
#include "installer/DownloadFile.h"
#include "installer/DownloadRecord.h"
#include "installer/InPlaceSwap.h"
#include "installer/InstallPackage.h"

namespace vesk {

namespace {

// What a failed chunk shows and logs.
struct ChunkFailure {
    std::string info;
    std::string log;
    bool driveFull = false;
};

class ChunkedFetch : public FetchStrategy {
public:
    bool obtain(InstallJob& job) override;
    bool install(InstallJob& job, BeforeSwap& beforeSwap, InPlaceUpdate* inPlace, InstallFailure& failure) override;

private:
    bool openDownload(InstallJob& job, const DownloadRecord& wanted);
    bool fetchChunks(InstallJob& job, DownloadRecordKeeper& record, Digest512& digest, ChunkFailure& failure);
    // Removes the download and its record, record first.
    void discard() {
        (void)removeDownloadRecord(downloadRecordPath(download_->path()));
        download_->remove();
    }

    std::unique_ptr<DownloadFile> download_;
    // Where the download stands: the chunks already whole, and their fingerprint so far.
    std::uint64_t firstChunk_ = 0;
    Blake2bStream keptHash_;
};

// Fetches the chunks one after the other, from firstChunk_ on, while the
// writer puts the one before on the drive and into the fingerprint. The
// record follows the writer: the writer updates it once it has synced a
// chunk, so it never names one that is not on the medium. A chunk whose
// retries run out, or one the drive took only in part, ends the download with
// the chunk's message and log line; a failed write counts before a later
// chunk's failed fetch, as it came first. The writer's thread is gone on
// return, so the caller may close the file; it shows failure's texts once the
// file is dealt with.
bool ChunkedFetch::fetchChunks(InstallJob& job, DownloadRecordKeeper& record, Digest512& digest,
                               ChunkFailure& failure) {
    CommandContext& context = job.context;
    const std::string& displayName = job.displayName;
    const PackageInfo& package = job.package;
    DownloadFile& download = *download_;
    // Closing the hub ends the chunk being written or synced within a piece of it.
    ChunkWriter writer(download.file(), true, &context.catalogue.transferStop());
    writer.continueAfter(firstChunk_, keptHash_);
    // On the writer's thread, as each chunk reaches the medium. A record that
    // could not be written keeps less; the download goes on.
    writer.reportWhole([&record, &download](std::uint64_t whole) {
        if (record.update(whole) && record.recorded() > 0) download.keep();
    });
    const auto driveFull = [&] {
        // A chunk the writer dropped for the hub's close is no fault of the
        // drive: the whole chunks stay kept.
        if (context.catalogue.transferStop().requested()) {
            failure.info = messages::downloadFailed(displayName, 0, messages::transferStopped);
            failure.log = messages::logDownloadFailed(displayName + " part " + std::to_string(writer.failedChunk()), 0,
                                                      messages::transferStopped);
            return false;
        }
        failure.info = messages::driveFull(displayName);
        failure.log =
            messages::logDownloadFailed(displayName + " part " + std::to_string(writer.failedChunk()), 200, "");
        failure.driveFull = true;
        return false;
    };
    const std::uint64_t chunks = (package.size + kPackageChunkSize - 1) / kPackageChunkSize;
    // Two bodies take turns, one fetched while the writer has the other; each
    // is reserved at its chunk's length, so neither is grown (and copied)
    // during a transfer.
    std::vector<std::uint8_t> body;
    FetchRequest fetchRequest;
    fetchRequest.timeoutMilliseconds = transferTimeLimitMs(120);
    fetchRequest.lowSpeedSeconds = 30;  // nothing for half a minute: the link is gone
    fetchRequest.stop = &context.catalogue.transferStop();
    for (std::uint64_t i = firstChunk_; i < chunks; ++i) {
        context.display.setText(kInfo, messages::downloadingPercent(displayName, i, chunks));
        context.display.setProgress(static_cast<double>(i) / static_cast<double>(chunks));

        const std::uint64_t begin = i * kPackageChunkSize;
        const std::uint64_t length =
            package.size - begin < kPackageChunkSize ? package.size - begin : kPackageChunkSize;
        const std::string chunkUrl = job.url + std::to_string(i);
        failChunkForTesting(i);
        fetchRequest.url = chunkUrl;
        fetchRequest.maxBytes = static_cast<std::size_t>(length + 1024);
        fetchRequest.expectedBytes = length;
        RetryReport report(context.display, context.log, displayName + " part " + std::to_string(i),
                           messages::downloadingPercent(displayName, i, chunks));
        const FetchResult result =
            fetchResumable(context.catalogue.client(), fetchRequest, body, packageRetrySettings(), &report);
        const long status = result.status;
        const std::string& error = result.detail;
        const bool received = status == 200 && static_cast<std::uint64_t>(body.size()) == length;
        if (!received) {
            // Closing the plug-in stopped the transfer: the chunk being
            // written is dropped, not waited for; what is whole stays kept.
            if (!context.catalogue.transferStop().requested() && !writer.finish()) return driveFull();
            failure.info = messages::downloadFailed(displayName, status, error);
            failure.log = messages::logDownloadFailed(displayName + " part " + std::to_string(i), status, error);
            return false;
        }
        if (!writer.handOver(i, body)) return driveFull();
    }
    if (!writer.finish()) return driveFull();
    digest = writer.digest();
    return true;
}

// Goes on with a kept download of this very package, or starts afresh and
// removes whatever was kept for another. firstChunk_ and keptHash_ tell where
// the download stands; false when no file could be had.
bool ChunkedFetch::openDownload(InstallJob& job, const DownloadRecord& wanted) {
    CommandContext& context = job.context;
    const std::string& displayName = job.displayName;
    DownloadFile& download = *download_;
    const std::string recordPath = downloadRecordPath(download.path());
    const std::uint64_t chunks = chunkCount(wanted);
    DownloadRecord kept;
    if (readDownloadRecord(recordPath, kept) && sameDownload(kept, wanted) && kept.wholeChunks > 0) {
        // Shown at once: reading the kept chunks again takes a moment.
        context.display.setText(kInfo, messages::downloadingPercent(displayName, kept.wholeChunks, chunks));
        context.display.setProgress(static_cast<double>(kept.wholeChunks) / static_cast<double>(chunks));
        if (download.resume(wholeBytes(kept), wanted.size, keptHash_,
                            [&context] { return context.stopRequested.load(std::memory_order_acquire); })) {
            download.keep();
            firstChunk_ = kept.wholeChunks;
            context.log.write(messages::logResuming(displayName, firstChunk_));
            return true;
        }
    }
    // Closing the hub stopped the reading: what was kept stays for next time.
    if (context.stopRequested.load(std::memory_order_acquire)) return false;
    // Nothing to go on with: what was kept, if anything, is of no use.
    if (!removeDownloadRecord(recordPath)) return false;
    firstChunk_ = 0;
    keptHash_ = Blake2bStream();
    return download.create();
}

bool ChunkedFetch::obtain(InstallJob& job) {
    HubDisplay& display = job.context.display;
    const HubDrive& drive = job.context.drive;
    const HubLog& log = job.context.log;
    const std::string& displayName = job.displayName;
    const PackageInfo& package = job.package;
    download_ = std::make_unique<DownloadFile>(drive.pluginsFolder() + "/" + job.entry.folder + ".dl");
    DownloadFile& download = *download_;
    DownloadRecord wanted;
    wanted.url = job.url;
    wanted.size = package.size;
    wanted.fingerprint = package.fingerprint;
    wanted.chunkSize = kPackageChunkSize;

    if (!openDownload(job, wanted)) {
        display.setText(kInfo, messages::cannotWrite(displayName));
        return false;
    }
    wanted.wholeChunks = firstChunk_;
    DownloadRecordKeeper record(downloadRecordPath(download.path()), wanted);
    Digest512 digest{};
    ChunkFailure failure;
    if (!fetchChunks(job, record, digest, failure)) {
        // A full drive gets its room back; otherwise the whole chunks stay
        // for the next install.
        if (failure.driveFull || !download.kept())
            discard();
        else
            (void)download.close();
        if (download.kept()) log.write(messages::logKeptParts(displayName, record.recorded(), chunkCount(wanted)));
        tellOutcome(display, log, failure.info, failure.log);
        return false;
    }
    if (!download.close()) {
        discard();
        display.setText(kInfo, messages::driveFull(displayName));
        return false;
    }
    if (toHex(digest) != package.fingerprint) {
        discard();
        tellOutcome(display, log, messages::downloadDamaged(displayName),
                    messages::logInstallFailed(displayName, messages::fingerprintMismatch));
        return false;
    }
    return true;
}

bool ChunkedFetch::install(InstallJob& job, BeforeSwap& beforeSwap, InPlaceUpdate* inPlace, InstallFailure& failure) {
    const bool installed = installDownloadedPackage(download_->path(), job.package.size,
                                                    job.context.drive.pluginsFolder(), job.entry.folder, failure,
                                                    &beforeSwap, inPlace, &job.context.catalogue.transferStop());
    discard();
    return installed;
}

}  // namespace

std::unique_ptr<FetchStrategy> chunkedFetch() { return std::make_unique<ChunkedFetch>(); }

}  // namespace vesk
