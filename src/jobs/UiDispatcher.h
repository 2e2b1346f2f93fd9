// Running blocks of worker code on the user interface thread while the worker waits.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace purgix {

class UiDispatcher {
public:
    virtual ~UiDispatcher() = default;
    // Runs block on the user interface thread and returns when it has run; blocks of all
    // workers run one at a time. An exception of the block is raised here.
    virtual void RunOnUiThread(const std::function<void()>& block) = 0;
};

// A queue the user interface thread works off in its own loop (the command line's main
// thread, or a test).
class TMainThreadQueue : public UiDispatcher {
public:
    // The calling thread becomes the user interface thread.
    TMainThreadQueue();
    void RunOnUiThread(const std::function<void()>& block) override;
    // Runs the blocks waiting now, waiting up to timeout for the first; the number run.
    int ProcessPending(std::chrono::milliseconds timeout);

private:
    struct Pending {
        const std::function<void()>* block;
        bool done = false;
        std::exception_ptr error;
    };
    std::thread::id uiThread_;
    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable finished_;
    std::deque<Pending*> pending_;
};

} // namespace purgix
