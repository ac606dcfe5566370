#include "shell/HostNotifier.h"

#include <pthread.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "base/KeepLoaded.h"

namespace mpc {

namespace {

// A host that never answers must not make the queue grow without end: the
// oldest notifications go first (the host asks for current values anyway).
constexpr std::size_t kMaxQueued = 4096;

}  // namespace

struct HostNotifier::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::pair<std::int32_t, float>> queue;
    vst2::AEffect* record = nullptr;
    vst2::HostCallback callback = nullptr;
    bool closed = false;
    bool inCall = false;
    bool threadRunning = false;
    vst2::AEffect* recordToFree = nullptr;  // freed by the thread when its call returns

    void run();
};

void HostNotifier::Shared::run() {
    pthread_setname_np(pthread_self(), "mpc-notify");
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return closed || (callback != nullptr && !queue.empty()); });
        if (closed) break;
        const std::pair<std::int32_t, float> item = queue.front();
        queue.pop_front();
        vst2::AEffect* const effect = record;
        const vst2::HostCallback call = callback;
        inCall = true;
        lock.unlock();
        call(effect, vst2::audioMasterAutomate, item.first, 0, nullptr, item.second);
        lock.lock();
        inCall = false;
        wake.notify_all();  // a closeAndWait may be waiting for this
    }
    threadRunning = false;
    vst2::AEffect* const late = recordToFree;
    recordToFree = nullptr;
    lock.unlock();
    std::free(late);
}

HostNotifier::HostNotifier() : shared_(std::make_shared<Shared>()) {}

HostNotifier::~HostNotifier() { close(); }

void HostNotifier::start(vst2::AEffect* record, vst2::HostCallback callback) {
    if (callback == nullptr) return;
    // The thread may still be returning from a host call after effClose.
    vesk::keepThisLibraryLoaded();
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (shared_->closed || shared_->threadRunning) return;
    shared_->record = record;
    shared_->callback = callback;
    try {
        std::shared_ptr<Shared> shared = shared_;
        std::thread([shared] { shared->run(); }).detach();
        shared_->threadRunning = true;
    } catch (const std::system_error&) {
        // No thread to be had: the host is not told; it still reads every value it asks for.
    }
    shared_->wake.notify_all();
}

void HostNotifier::post(std::int32_t index, float normalised) {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (shared_->closed) return;
    if (shared_->queue.size() >= kMaxQueued) shared_->queue.pop_front();
    shared_->queue.emplace_back(index, normalised);
    shared_->wake.notify_all();
}

void HostNotifier::close() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    closeLocked();
}

void HostNotifier::closeLocked() {
    shared_->closed = true;
    shared_->queue.clear();
    shared_->wake.notify_all();
}

bool HostNotifier::closeAndWait(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    closeLocked();
    return shared_->wake.wait_for(lock, limit, [this] { return !shared_->inCall; });
}

void HostNotifier::releaseRecord(const std::shared_ptr<Shared>& shared, vst2::AEffect* record) {
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->closed = true;
        if (shared->threadRunning && shared->inCall && shared->record == record) {
            shared->recordToFree = record;
            return;
        }
    }
    std::free(record);
}

}  // namespace mpc
