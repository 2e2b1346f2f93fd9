/*
 * Lets worker threads run blocks on the thread that built the queue. RunOnUiThread queues a
 * Pending held on the worker's stack and waits; ProcessPending, called in the UI thread's loop,
 * runs the block, marks it done and hands any exception back.
 */
#include "UiDispatcher.h"

namespace purgix {

TMainThreadQueue::TMainThreadQueue() : uiThread_(std::this_thread::get_id()) {}

void TMainThreadQueue::RunOnUiThread(const std::function<void()>& block) {
    // Queuing from the UI thread would wait forever, since only that thread works the queue off.
    if (std::this_thread::get_id() == uiThread_) {
        block();
        return;
    }
    // The item lives on this stack, which holds because the caller waits until it is done.
    Pending item{&block, false, nullptr};
    std::unique_lock<std::mutex> lock(mutex_);
    pending_.push_back(&item);
    queued_.notify_one();
    finished_.wait(lock, [&] { return item.done; });
    if (item.error)
        std::rethrow_exception(item.error);
}

int TMainThreadQueue::ProcessPending(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    queued_.wait_for(lock, timeout, [&] { return !pending_.empty(); });
    int run = 0;
    while (!pending_.empty()) {
        Pending* item = pending_.front();
        pending_.pop_front();
        // Unlocked while a block runs so that other workers can queue theirs. Blocks still run one
        // at a time.
        lock.unlock();
        try {
            (*item->block)();
        } catch (...) {
            item->error = std::current_exception();
        }
        lock.lock();
        item->done = true;
        finished_.notify_all();
        ++run;
    }
    return run;
}

} // namespace purgix
