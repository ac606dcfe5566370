#include "catalogue/ResumableFetch.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace vesk {

namespace {

// Nominal milliseconds since start: real time multiplied by the divisor, so
// the policy sees the times it was written for.
std::int64_t nominalNow(std::chrono::steady_clock::time_point start, long divisor) {
    const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    return static_cast<std::int64_t>(real.count()) * (divisor > 1 ? divisor : 1);
}

}  // namespace

FetchResult fetchResumable(HttpClient& client, const FetchRequest& request, std::vector<std::uint8_t>& body,
                           const RetrySettings& settings, RetryListener* listener) {
    const auto start = std::chrono::steady_clock::now();
    const long divisor = settings.timeDivisor > 1 ? settings.timeDivisor : 1;
    const auto seed = static_cast<std::uint32_t>(start.time_since_epoch().count()) ^
                      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&body));
    RetryPolicy policy(settings, seed, 0);
    FetchRequest attempt = request;
    body.clear();
    // The most bytes of the package held after any try: only more than that
    // is progress, so a server that cuts every answer at the same place runs
    // out of budget like one that sends nothing.
    std::size_t most = 0;
    for (;;) {
        attempt.rangeStart = request.expectedBytes > 0 ? body.size() : 0;
        FetchResult result = client.fetch(attempt, body);
        const bool resumed = result.failure == FetchFailure::none && result.status == 206 && attempt.rangeStart > 0;
        const bool whole = resumed && body.size() == request.expectedBytes;
        if (whole) result.status = 200;
        // A well-formed piece that ends before the body does: the rest is asked for.
        const bool piece = resumed && !whole;
        if (result.failure == FetchFailure::none && !piece && !RetryPolicy::retryable(result)) return result;
        // Only the package's own bytes are progress and worth keeping; an
        // error page is neither.
        const bool packageBytes = result.answerStatus == 200 || result.answerStatus == 206;
        if (packageBytes && body.size() > most) {
            const std::uint64_t gained = body.size() - most;
            most = body.size();
            policy.progressMade(gained, result.bodyMilliseconds, nominalNow(start, divisor));
        }
        if (!packageBytes && attempt.rangeStart == 0) body.clear();
        // The server's pieces do not fit together: only a whole new answer can be trusted.
        if (result.failure == FetchFailure::wrongRange) body.clear();

        std::int64_t pauseMs = 0;
        const std::int64_t now = nominalNow(start, divisor);
        if (!(piece ? policy.nextPiece(now, pauseMs) : policy.nextPause(result, now, pauseMs))) return result;
        // The next piece at once is no retry: nothing to tell.
        if (piece && pauseMs == 0) continue;
        if (listener != nullptr) {
            const long seconds = static_cast<long>((pauseMs + 500) / 1000);
            const long shown = pauseMs == 0 ? 0 : seconds > 0 ? seconds : 1;
            // Pieces too small to count as progress: the server gives little at a time.
            const RetryCause cause = piece ? RetryCause::serverBusy : RetryPolicy::causeOf(result);
            listener->retrying(RetryNotice{cause, shown, result});
        }
        const std::chrono::milliseconds wait(pauseMs / divisor);
        if (request.stop != nullptr) {
            if (request.stop->wait(wait)) {
                FetchResult stopped;
                stopped.failure = FetchFailure::stopped;
                stopped.detail = "transfer stopped";
                return stopped;
            }
        } else {
            std::this_thread::sleep_for(wait);
        }
        if (listener != nullptr) listener->resuming();
    }
}

}  // namespace vesk
