#pragma once
// Tells the host of the plug-in's own parameter changes (audioMasterAutomate)
// from a thread of its own, in the order they were made.
//
// Why a thread of its own: a host may serialise its calls under one lock and
// hold it while it calls effClose, and the plug-in's destructor waits for the
// plug-in's worker. Were the worker itself inside a host call then, waiting
// for that lock, neither would ever return. So the worker only queues its
// notifications and never enters the host; the notifier thread does, and
// nothing ever waits for it: closing answers at once, and the thread ends
// when its call in progress (if any) returns. It shares only a small block
// with the plug-in (the queue, the host's links, the record to free), which
// lives as long as either side; the effect record itself is freed by the
// last of the two, so a host call in progress never carries a freed record.
// The library stays loaded for the life of the process (the thread may
// return into it after effClose).
#include <chrono>
#include <cstdint>
#include <memory>

#include "shell/Vst2.h"

namespace mpc {

class HostNotifier {
public:
    HostNotifier();
    // Closes without freeing any record (see releaseRecord).
    ~HostNotifier();
    HostNotifier(const HostNotifier&) = delete;
    HostNotifier& operator=(const HostNotifier&) = delete;

    // The host's links; notifications queued before wait for them.
    void start(vst2::AEffect* record, vst2::HostCallback callback);
    // Queues audioMasterAutomate(index, normalised). Any thread; never blocks on the host.
    void post(std::int32_t index, float normalised);

    // What outlives the plug-in object: the block shared with the thread.
    struct Shared;
    std::shared_ptr<Shared> shared() const { return shared_; }
    // After the plug-in is gone: frees record at once, or when the host call
    // in progress returns. Never waits.
    static void releaseRecord(const std::shared_ptr<Shared>& shared, vst2::AEffect* record);
    // No notification is made from here on (the queue is dropped); never waits.
    void close();
    // close(), then waits up to limit for a host call in progress to return:
    // for a process that exits, whose host may destroy what its callback
    // reads. True when no call is in progress any more.
    [[nodiscard]] bool closeAndWait(std::chrono::milliseconds limit);

private:
    void closeLocked();  // with shared_->mutex held

    std::shared_ptr<Shared> shared_;
};

}  // namespace mpc
