// A package with an index: the index fetched and checked first, then only
// the bytes the installed version does not hold, fetched as ranges over the
// command's one connection and written straight into the staging folder
// (installer/IndexedStaging.h). The package itself is never written; the
// staged version is swapped in only when the package it makes has the
// manifest's fingerprint. Whatever the server or the index does that this
// way cannot take falls back, once, to the strategy a package without an
// index has, and the log says why.
#include <algorithm>
#include <map>

#include "base/Crypto.h"
#include "catalogue/PackageUrl.h"
#include "catalogue/RangeFetch.h"
#include "catalogue/RangePlan.h"
#include "config/Settings.h"
#include "hub/CatalogueSession.h"
#include "hub/HubDisplay.h"
#include "hub/HubDrive.h"
#include "hub/HubLog.h"
#include "hub/Messages.h"
#include "hub/Outcome.h"
#include "hub/RetryReport.h"
#include "hub/commands/InstallPipeline.h"
#include "hub/commands/InstallRoom.h"
#include "hub/surface/ControlSurface.h"
#include "installer/DownloadRecord.h"
#include "installer/IndexedStaging.h"
#include "installer/PackageIndex.h"

namespace vesk {

namespace {

// Neighbours closer than this are fetched in one request, the gap dropped;
// no request is longer than one chunk file.
constexpr std::uint64_t kRangeGap = 65536;

// How a fetch of ranges ended.
enum class Fetched { whole, fallBack, failed };

class IndexedFetch : public FetchStrategy {
public:
    explicit IndexedFetch(bool chunked) : chunked_(chunked) {}
    bool obtain(InstallJob& job) override;
    bool install(InstallJob& job, BeforeSwap& beforeSwap, InPlaceUpdate* inPlace, InstallFailure& failure) override;
    // "info" and the bar: the bytes fetched of those to fetch.
    void showProgress(InstallJob& job);

private:
    bool fetchIndex(InstallJob& job, std::string& why);
    // Logs why, and obtains the package as if it had no index.
    bool fallBack(InstallJob& job, const std::string& why);
    Fetched fetchMissing(InstallJob& job, std::string& why);
    std::vector<ByteRange> plan(const InstallJob& job, const std::vector<ByteRange>& ranges, std::uint64_t gap) const;
    Fetched fetchRanges(InstallJob& job, const std::vector<ByteRange>& requests, std::string& why);
    Fetched fetchChunks(InstallJob& job, std::string& why);
    // Removes the staging's record: the staging is not kept.
    void discardRecord();
    // Tells a failed transfer or write as today's downloads do.
    void tellFailure(InstallJob& job, long status, const std::string& detail);

    bool chunked_;
    PackageIndex index_;
    std::unique_ptr<IndexedStaging> staging_;
    std::unique_ptr<FetchStrategy> fallback_;
    InstallFailure writeFailure_;
    bool writeFailed_ = false;
    std::string recordPath_;
    bool keepable_ = false;  // the record names this package: a cut keeps the staging
    std::uint64_t toFetch_ = 0;
    std::uint64_t shownAt_ = 0;
};

// Where the bytes of one answer go: into the staging, from the range's first byte on.
struct RangeSink {
    IndexedStaging& staging;
    std::uint64_t offset;
    InstallFailure& failure;
    bool& failed;
    IndexedFetch& fetch;
    InstallJob& job;
};

void takeBytes(const std::uint8_t* data, std::size_t length, void* context) {
    RangeSink& sink = *static_cast<RangeSink*>(context);
    if (!sink.failed && !sink.staging.take(sink.offset, data, length, sink.failure)) sink.failed = true;
    sink.offset += length;
    sink.fetch.showProgress(sink.job);
}

bool IndexedFetch::fetchIndex(InstallJob& job, std::string& why) {
    CommandContext& context = job.context;
    const IndexInfo& info = job.package.index;
    const std::string url = resolvePackageUrl(info.url, serverOrigin());
    if (!liesOnServer(url, serverOrigin()) || info.size > kMaxPackageIndexBytes) {
        why = messages::indexRefused;
        return false;
    }
    FetchRequest request;
    request.url = url;
    request.timeoutMilliseconds = transferTimeLimitMs(120);
    request.maxBytes = static_cast<std::size_t>(info.size);
    request.expectedBytes = info.size;
    request.lowSpeedSeconds = 30;
    request.stop = &context.catalogue.transferStop();
    std::vector<std::uint8_t> body;
    FetchResult result;
    {
        RetryReport report(context.display, context.log, job.displayName + " index",
                           messages::downloading(job.displayName, job.package.size));
        result = fetchResumable(context.catalogue.client(), request, body, packageRetrySettings(), &report);
    }
    if (result.status != 200 || body.size() != info.size) {
        why = messages::logDownloadFailed("index", result.status, result.detail);
        return false;
    }
    Blake2bStream hash;
    hash.update(body.data(), body.size());
    if (toHex(hash.finish()) != info.fingerprint ||
        readPackageIndex(body.data(), body.size(), info.size, index_) != IndexFault::none ||
        index_.packageSize != job.package.size) {
        why = messages::indexDamaged;
        return false;
    }
    return true;
}

bool IndexedFetch::fallBack(InstallJob& job, const std::string& why) {
    discardRecord();
    staging_.reset();
    job.context.log.write(messages::logIndexNotUsed(job.displayName, why));
    if (job.context.catalogue.transferStop().requested()) {
        tellFailure(job, 0, messages::transferStopped);
        return false;
    }
    if (!haveRoom(job, nullptr, chunked_)) return false;
    job.context.display.setText(kInfo, messages::downloading(job.displayName, job.package.size));
    fallback_ = chunked_ ? chunkedFetch() : wholePackageFetch();
    return fallback_->obtain(job);
}

void IndexedFetch::tellFailure(InstallJob& job, long status, const std::string& detail) {
    tellOutcome(job.context.display, job.context.log, messages::downloadFailed(job.displayName, status, detail),
                messages::logDownloadFailed(job.displayName, status, detail));
}

void IndexedFetch::showProgress(InstallJob& job) {
    const std::uint64_t fetched = staging_->tally().fetched;
    // The screen changes once a MiB, not with every piece of an answer.
    if (fetched != 0 && fetched - shownAt_ < 1048576 && fetched < toFetch_) return;
    shownAt_ = fetched;
    const std::uint64_t shown = std::min(fetched, toFetch_);
    job.context.display.setText(kInfo, messages::downloadingBytes(job.displayName, shown, toFetch_));
    job.context.display.setProgress(toFetch_ == 0 ? 1.0 : static_cast<double>(shown) / static_cast<double>(toFetch_));
}

Fetched IndexedFetch::fetchRanges(InstallJob& job, const std::vector<ByteRange>& requests, std::string& why) {
    CommandContext& context = job.context;
    std::vector<std::uint8_t> body;
    for (const ByteRange& range : requests) {
        RangeRequest request;
        request.url = job.url;
        request.range = range;
        request.fileSize = job.package.size;
        request.timeoutMilliseconds = transferTimeLimitMs(120);
        request.lowSpeedSeconds = 30;
        request.stop = &context.catalogue.transferStop();
        RangeSink sink{*staging_, range.first, writeFailure_, writeFailed_, *this, job};
        request.onData = takeBytes;
        request.context = &sink;
        RangeResult result;
        {
            RetryReport report(context.display, context.log, job.displayName,
                               messages::downloadingBytes(job.displayName, staging_->tally().fetched, toFetch_));
            result = fetchPackageRange(context.catalogue.client(), request, kPackageChunkSize, body,
                                       packageRetrySettings(), &report);
        }
        if (writeFailed_) return Fetched::failed;
        switch (result.failure) {
            case RangeFailure::none: break;
            case RangeFailure::ignoredRange:
                // Whole chunk files still serve a chunked package; a package
                // in one piece comes whole, as without an index.
                if (chunked_) return fetchChunks(job, why);
                why = messages::rangeRefused(result.failure);
                return Fetched::fallBack;
            case RangeFailure::unsatisfiable:
            case RangeFailure::wrongRange:
            case RangeFailure::shortBody: why = messages::rangeRefused(result.failure); return Fetched::fallBack;
            case RangeFailure::status:
            case RangeFailure::transfer:
                tellFailure(
                    job, result.last.status,
                    context.catalogue.transferStop().requested() ? messages::transferStopped : result.last.detail);
                return Fetched::failed;
        }
    }
    return Fetched::whole;
}

// A server that ignores Range: the chunk files that hold missing bytes, whole.
Fetched IndexedFetch::fetchChunks(InstallJob& job, std::string& why) {
    CommandContext& context = job.context;
    const std::uint64_t size = job.package.size;
    std::vector<std::uint8_t> body;
    FetchRequest request;
    request.timeoutMilliseconds = transferTimeLimitMs(120);
    request.lowSpeedSeconds = 30;
    request.stop = &context.catalogue.transferStop();
    for (std::uint64_t chunk : chunksHolding(staging_->missing(), kPackageChunkSize, size)) {
        const std::uint64_t first = chunk * kPackageChunkSize;
        const std::uint64_t length = std::min(kPackageChunkSize, size - first);
        RangeSink sink{*staging_, first, writeFailure_, writeFailed_, *this, job};
        request.url = job.url + std::to_string(chunk);
        request.maxBytes = static_cast<std::size_t>(length + 1024);
        request.expectedBytes = length;
        request.onData = takeBytes;
        request.context = &sink;
        FetchResult result;
        {
            RetryReport report(context.display, context.log, job.displayName + " part " + std::to_string(chunk),
                               messages::downloadingBytes(job.displayName, staging_->tally().fetched, toFetch_));
            result = fetchResumable(context.catalogue.client(), request, body, packageRetrySettings(), &report);
        }
        if (writeFailed_) return Fetched::failed;
        if (result.status != 200 || body.size() != length) {
            tellFailure(job, result.status,
                        context.catalogue.transferStop().requested() ? messages::transferStopped : result.detail);
            return Fetched::failed;
        }
    }
    // A chunk that held wrong bytes is no better asked again.
    if (!staging_->takeWrong().empty()) {
        why = messages::indexDamaged;
        return Fetched::fallBack;
    }
    return Fetched::whole;
}

// The requests that fetch ranges: for a chunked package within one chunk
// file each, so that a fresh install asks for each chunk file once.
std::vector<ByteRange> IndexedFetch::plan(const InstallJob& job, const std::vector<ByteRange>& ranges,
                                          std::uint64_t gap) const {
    if (!chunked_) return planRequests(ranges, gap, kPackageChunkSize);
    std::map<std::uint64_t, std::vector<ByteRange>> perChunk;
    for (const ByteRange& range : ranges)
        for (const ChunkRange& part : chunkRanges(range, kPackageChunkSize, job.package.size))
            perChunk[part.chunk].push_back(ByteRange{part.packageOffset, part.length});
    std::vector<ByteRange> requests;
    for (auto& chunk : perChunk) {
        const std::vector<ByteRange> planned = planRequests(std::move(chunk.second), gap, kPackageChunkSize);
        requests.insert(requests.end(), planned.begin(), planned.end());
    }
    return requests;
}

Fetched IndexedFetch::fetchMissing(InstallJob& job, std::string& why) {
    toFetch_ = 0;
    const std::vector<ByteRange> requests = plan(job, staging_->missing(), kRangeGap);
    for (const ByteRange& range : requests) toFetch_ += range.length;
    showProgress(job);
    const Fetched fetched = fetchRanges(job, requests, why);
    if (fetched != Fetched::whole) return fetched;
    // A piece found wrong (or a reused one changed since) is fetched again at
    // once; wrong a second time, the index does not tell this package.
    for (int round = 0; round < 2; ++round) {
        if (!staging_->finish(writeFailure_)) {
            writeFailed_ = true;
            return Fetched::failed;
        }
        const std::vector<ByteRange> wrong = staging_->takeWrong();
        if (wrong.empty()) return Fetched::whole;
        if (round == 1) break;
        for (const ByteRange& range : wrong) toFetch_ += range.length;
        const Fetched again = fetchRanges(job, plan(job, wrong, 0), why);
        if (again != Fetched::whole) return again;
    }
    why = messages::indexDamaged;
    return Fetched::fallBack;
}

bool IndexedFetch::obtain(InstallJob& job) {
    CommandContext& context = job.context;
    const TransferStop& stop = context.catalogue.transferStop();
    std::string why;
    if (!fetchIndex(job, why)) return fallBack(job, why);
    if (!haveRoom(job, &index_, false)) return false;
    const InstallFolders folders = installFolders(context.drive.pluginsFolder(), job.entry.folder);
    recordPath_ = downloadRecordPath(folders.staging);
    DownloadRecord wanted;
    wanted.url = job.url;
    wanted.size = job.package.size;
    wanted.fingerprint = job.package.fingerprint;
    wanted.chunkSize = index_.blockSize;
    DownloadRecord kept;
    const bool resume = readDownloadRecord(recordPath_, kept) && sameDownload(kept, wanted);
    // A staging of another package, if any, goes with its record, record first.
    if (!resume && !removeDownloadRecord(recordPath_)) {
        context.display.setText(kInfo, messages::cannotWrite(job.displayName));
        return false;
    }
    staging_ = std::make_unique<IndexedStaging>(index_, folders, folders.plugin);
    InstallFailure failure;
    if (!staging_->plan(failure, &stop, resume)) {
        if (stop.requested()) {
            staging_->keep();
            tellFailure(job, 0, messages::transferStopped);
        } else {
            discardRecord();
            context.display.setText(kInfo, messages::cannotWrite(job.displayName));
        }
        return false;
    }
    if (staging_->tally().kept > 0)
        context.log.write(messages::logResumingStaged(job.displayName, staging_->tally().kept));
    // Without a record the staging is only this run's: a cut drops it.
    keepable_ = writeDownloadRecord(recordPath_, wanted);
    const Fetched fetched = fetchMissing(job, why);
    if (fetched == Fetched::fallBack) return fallBack(job, why);
    if (fetched == Fetched::failed) {
        if (writeFailed_) {
            // A full drive gets its room back.
            discardRecord();
            tellOutcome(context.display, context.log, messages::installFailed(job.displayName, writeFailure_),
                        messages::logInstallFailed(job.displayName, writeFailure_));
        } else if (keepable_) {
            staging_->keep();
            context.log.write(messages::logKeptStaged(job.displayName));
        }
        return false;
    }
    std::string fingerprint;
    if (!staging_->complete() || !staging_->fingerprint(fingerprint, &stop) || fingerprint != job.package.fingerprint) {
        if (stop.requested()) {
            if (keepable_) staging_->keep();
            tellFailure(job, 0, messages::transferStopped);
            return false;
        }
        return fallBack(job, messages::indexDamaged);
    }
    const IndexedTally& tally = staging_->tally();
    context.log.write(
        messages::logBytesOfInstall(job.displayName, tally.kept + tally.reused, tally.fetched, tally.written));
    return true;
}

void IndexedFetch::discardRecord() {
    if (!recordPath_.empty()) (void)removeDownloadRecord(recordPath_);
    keepable_ = false;
}

bool IndexedFetch::install(InstallJob& job, BeforeSwap& beforeSwap, InPlaceUpdate* inPlace, InstallFailure& failure) {
    if (fallback_) return fallback_->install(job, beforeSwap, inPlace, failure);
    const bool swapped = staging_->swapIn(&beforeSwap, failure, &job.context.catalogue.transferStop());
    // The staging is in place or gone: its record goes too.
    discardRecord();
    staging_.reset();
    return swapped;
}

}  // namespace

std::unique_ptr<FetchStrategy> indexedFetch(bool chunked) { return std::make_unique<IndexedFetch>(chunked); }

}  // namespace vesk
