#pragma once
// Writing a download's chunks to its file on a thread of its own, so the next
// chunk is fetched while the one before is written and fingerprinted.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/Crypto.h"
#include "base/StopSignal.h"

namespace vesk {

// Writes chunks to a file in the order they are handed over and feeds each
// one, once written, to a running BLAKE2b-512 hash. One chunk is written while
// the caller fills the next, so memory holds two. Without a thread of its own
// (ownThread false, or none could be started) each chunk is written during
// handOver instead, with the same results.
//
// Each chunk, once written, is flushed and synced to the medium before the
// next is taken: wholeChunks() counts the chunks from the file's start that
// are safely there, which is all a record of the download may name, and the
// report set with reportWhole() hears of each new count as soon as it grows.
class ChunkWriter {
public:
    // file stays the caller's: it is closed only after the writer is gone.
    // stop (may be null): once requested, the chunk being written or synced
    // ends within a piece of it and counts as not written.
    explicit ChunkWriter(std::FILE* file, bool ownThread = true, const StopSignal* stop = nullptr);
    // Goes on with a download whose first keptChunks chunks are in the file
    // already and were fed to hash. Only before the first handOver.
    void continueAfter(std::uint64_t keptChunks, const Blake2bStream& hash);
    // Called with the new wholeChunks() each time a chunk has been synced, on
    // the writer's thread (or in handOver when there is none), before the
    // next chunk is taken. Only before the first handOver. An exception it
    // throws is swallowed: the report is only lost.
    void reportWhole(std::function<void(std::uint64_t)> report);
    // Drops what is not yet written (a chunk being written stops after its
    // current piece) and waits for the thread.
    ~ChunkWriter();
    ChunkWriter(const ChunkWriter&) = delete;
    ChunkWriter& operator=(const ChunkWriter&) = delete;

    // Takes chunk `index` out of body and gives body an empty buffer in
    // exchange (the room of a chunk written earlier, so nothing is allocated
    // again). Waits while the chunk before is still being written. False,
    // with body untouched, once a chunk was not written whole: failedChunk()
    // then names the first such chunk.
    [[nodiscard]] bool handOver(std::uint64_t index, std::vector<std::uint8_t>& body);
    // Waits until every chunk handed over is written. True when each was
    // written whole; digest() is then the hash of all of them in order.
    [[nodiscard]] bool finish();
    std::uint64_t failedChunk() const { return failedChunk_; }
    // Chunks from the file's start that are written and synced: the kept
    // ones and each one since, in order, up to the first that was not. After
    // handOver(i) answered true, at least i (chunk i - 1 is done); after
    // finish() answered true, every chunk handed over, unless a sync failed.
    std::uint64_t wholeChunks();
    // Only after finish() answered true.
    Digest512 digest() { return hash_.finish(); }

private:
    void run();
    [[nodiscard]] bool writeAndHash(const std::vector<std::uint8_t>& chunk);
    // Flushes and syncs chunk index; counts it when everything before it counted.
    void syncWritten(std::uint64_t index, std::uint64_t length);
    void recordFailure(std::uint64_t index);

    std::FILE* file_;
    Blake2bStream hash_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::uint8_t> writing_;
    std::uint64_t writingIndex_ = 0;
    bool pending_ = false;
    bool closing_ = false;
    bool failed_ = false;
    std::uint64_t failedChunk_ = 0;
    std::uint64_t wholeChunks_ = 0;
    std::function<void(std::uint64_t)> report_;
    // Ends the chunk under way: the writer is being closed, or the caller's stop.
    class Abandon : public StopSignal {
    public:
        explicit Abandon(const StopSignal* stop) : stop_(stop) {}
        bool requested() const override { return closing.load(std::memory_order_relaxed) || stopRequested(stop_); }
        std::atomic<bool> closing{false};

    private:
        const StopSignal* stop_;
    };
    Abandon abandon_;
    std::thread thread_;
};

}  // namespace vesk
