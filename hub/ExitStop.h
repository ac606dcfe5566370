#pragma once
// Stops the workers of every hub still open when the host's process exits.
//
// A host may exit with an instance open (a scanner that never closes its
// last probe, a host that quits without effClose). exit() then runs the
// clean-up of the TLS libraries (registered with atexit when libcurl first
// initialised them) and destroys the library's statics while the worker may
// still be inside a transfer or reading them. The hook registered here asks
// every enlisted worker to stop and waits, a bounded time, until each has
// ended. atexit hooks (and the destructors of statics, registered as each is
// first made) run last registered first: the hook is registered when the
// worker begins, after it made the statics it reads, and once more right
// after libcurl is first bound, so that it runs before the TLS clean-up.
// A worker may bind libcurl itself (a host that turned the hub on by a
// processing pass) while the host's thread exits: the hook also runs first
// of all when the process's main thread ends (exit() ends its thread-locals
// before any hook), waits for a bind under way, and no bind starts after it.
// Running it more than once does no harm.
#include <functional>

namespace vesk {

class ExitStop {
public:
    // Enlists a worker; stop asks it to end (from the exit hook, on the
    // exiting thread; it may wait briefly, never for the worker). join joins
    // the worker's thread once it has ended, so that even what its thread's
    // end runs (the TLS libraries' per-thread clean-up) is over before exit
    // goes on.
    ExitStop(std::function<void()> stop, std::function<void()> join);
    // Delists (once the worker was joined, before what stop and join use
    // goes); the destructor delists too.
    void leave();
    ~ExitStop();
    ExitStop(const ExitStop&) = delete;
    ExitStop& operator=(const ExitStop&) = delete;

    // The worker's last act: the hook no longer waits for it.
    void workerEnded();

    // Registers the exit hook once per process, when a worker begins (after
    // making the statics it reads).
    static void armForWork();
    // Binds the network library (bind), then registers the exit hook once
    // per process, unless the exit hook already ran: a bind during an exit
    // would register the TLS libraries' clean-up where it could run under the
    // worker. The exit hook waits for a bind under way. Answers whether bind ran.
    static bool bindNetworkLibrary(const std::function<void()>& bind);

private:
    struct MainThreadEnd;
    static void atExit();

    std::function<void()> stop_;
    std::function<void()> join_;
    bool ended_ = false;  // under the list's lock
};

}  // namespace vesk
