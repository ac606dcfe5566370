#include "installer/ChunkWriter.h"

#include <pthread.h>
#include <unistd.h>

#include <system_error>

#include "installer/DriveSync.h"

namespace vesk {

namespace {
// Each piece is hashed right after it is written, while it is still in the
// processor's cache: a whole chunk read twice would come from memory twice.
// Pieces this size also keep the kernel's copy into its page cache cheap.
constexpr std::size_t kPieceSize = 262144;
}  // namespace

ChunkWriter::ChunkWriter(std::FILE* file, bool ownThread, const StopSignal* stop) : file_(file), abandon_(stop) {
    if (!ownThread) return;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // No thread to be had: handOver writes in the caller's thread.
    }
}

void ChunkWriter::continueAfter(std::uint64_t keptChunks, const Blake2bStream& hash) {
    std::lock_guard<std::mutex> lock(mutex_);
    hash_ = hash;
    wholeChunks_ = keptChunks;
}

std::uint64_t ChunkWriter::wholeChunks() {
    std::lock_guard<std::mutex> lock(mutex_);
    return wholeChunks_;
}

void ChunkWriter::reportWhole(std::function<void(std::uint64_t)> report) {
    std::lock_guard<std::mutex> lock(mutex_);
    report_ = std::move(report);
}

void ChunkWriter::syncWritten(std::uint64_t index, std::uint64_t length) {
    // A writer being closed does not wait for the medium; a slow one syncs
    // the chunk a piece at a time, so a close waits for one piece at most.
    if (abandon_.requested()) return;
    bool synced = std::fflush(file_) == 0;
    if (synced) {
        const off_t end = ::ftello(file_);
        synced = end >= 0 && static_cast<std::uint64_t>(end) >= length &&
                 syncFileRange(::fileno(file_), static_cast<std::uint64_t>(end) - length,
                               static_cast<std::uint64_t>(end), &abandon_) == SyncOutcome::synced;
    }
    bool grew = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (synced && wholeChunks_ == index) {
            wholeChunks_ = index + 1;
            grew = true;
        }
    }
    if (!grew || !report_) return;
    try {
        report_(index + 1);
    } catch (...) {
        // Out of memory, say: this count goes unreported, the next may not.
    }
}

ChunkWriter::~ChunkWriter() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
        abandon_.closing.store(true, std::memory_order_relaxed);
    }
    changed_.notify_all();
    thread_.join();
}

void ChunkWriter::run() {
    pthread_setname_np(pthread_self(), "vesk-hub-write");
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return pending_ || closing_; });
        if (closing_) return;
        lock.unlock();
        const bool whole = writeAndHash(writing_);
        if (whole) syncWritten(writingIndex_, writing_.size());
        lock.lock();
        if (!whole) recordFailure(writingIndex_);
        pending_ = false;
        changed_.notify_all();
    }
}

bool ChunkWriter::writeAndHash(const std::vector<std::uint8_t>& chunk) {
    const off_t start = std::fflush(file_) == 0 ? ::ftello(file_) : -1;
    WriteBehind behind(::fileno(file_), start >= 0 ? static_cast<std::uint64_t>(start) : 0);
    for (std::size_t done = 0; done < chunk.size(); done += kPieceSize) {
        if (abandon_.requested()) return false;
        const std::size_t length = chunk.size() - done < kPieceSize ? chunk.size() - done : kPieceSize;
        if (std::fwrite(chunk.data() + done, 1, length, file_) != length) return false;
        hash_.update(chunk.data() + done, length);
        if (start < 0) continue;
        // A failed flush drops what it held: the chunk is not whole.
        if (std::fflush(file_) != 0) return false;
        behind.wrote(static_cast<std::uint64_t>(start) + done + length);
    }
    return true;
}

void ChunkWriter::recordFailure(std::uint64_t index) {
    if (failed_) return;
    failed_ = true;
    failedChunk_ = index;
}

bool ChunkWriter::handOver(std::uint64_t index, std::vector<std::uint8_t>& body) {
    if (!thread_.joinable()) {
        if (failed_) return false;
        if (!writeAndHash(body)) {
            recordFailure(index);
            return false;
        }
        syncWritten(index, body.size());
        body.clear();
        return true;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !pending_; });
    if (failed_) return false;
    writing_.swap(body);
    body.clear();
    writingIndex_ = index;
    pending_ = true;
    lock.unlock();
    changed_.notify_all();
    return true;
}

bool ChunkWriter::finish() {
    if (!thread_.joinable()) return !failed_;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !pending_; });
    return !failed_;
}

}  // namespace vesk
