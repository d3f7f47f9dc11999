#pragma once
// Work done a few items ahead of the thread that needs it, on a thread of its own: the caller
// pushes items in order, a worker runs the work on each as it comes, and the caller takes them
// back in the same order once each is done. The local extraction moves aside what is in the way
// of the next groups of files while it creates the group before them, so the renames of an
// install over an earlier one overlap the creates instead of adding to them.
//
// Only items that need the work reach the worker; the others are done as they are pushed and
// keep their place in the order. The worker is started at the first item that needs it; when no
// thread can be started the work is done on the caller's thread as the item is pushed. Stop (and
// the destructor) lets the item in the worker's hands finish, never starts another, and waits
// for the thread: nothing of the work runs once it returns.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

template <typename T>
class CAheadQueue {
public:
    explicit CAheadQueue(std::function<void(T&)> work) : work(std::move(work)) {}
    ~CAheadQueue() { Stop(); }
    CAheadQueue(const CAheadQueue&) = delete;
    CAheadQueue& operator=(const CAheadQueue&) = delete;

    // Queues item behind the ones pushed before; needsWork false: it is done as it is.
    void Push(std::unique_ptr<T> item, bool needsWork)
    {
        if (needsWork && !StartWorker()) {
            work(*item);
            needsWork = false;
        }
        std::lock_guard<std::mutex> hold(lock);
        items.push_back(Slot{std::move(item), !needsWork});
        if (needsWork && workerWaits)
            changed.notify_all();
    }
    size_t Size() const
    {
        std::lock_guard<std::mutex> hold(lock);
        return items.size();
    }
    // The oldest item, once its work is done; null when none is queued or the queue was stopped
    // before its work was done.
    std::unique_ptr<T> Take()
    {
        std::unique_lock<std::mutex> hold(lock);
        callerWaits = true;
        changed.wait(hold, [this] { return items.empty() || items.front().done || ending; });
        callerWaits = false;
        if (items.empty() || !items.front().done)
            return nullptr;
        std::unique_ptr<T> item = std::move(items.front().item);
        items.pop_front();
        return item;
    }
    // The oldest item if its work is done, without waiting; else null.
    std::unique_ptr<T> TakeDone()
    {
        std::lock_guard<std::mutex> hold(lock);
        if (items.empty() || !items.front().done)
            return nullptr;
        std::unique_ptr<T> item = std::move(items.front().item);
        items.pop_front();
        return item;
    }
    void Stop()
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            ending = true;
            changed.notify_all();
        }
        if (worker.joinable())
            worker.join();
    }

private:
    struct Slot {
        std::unique_ptr<T> item;
        bool done = false;
    };

    bool StartWorker()
    {
        if (worker.joinable())
            return true;
        if (cannotStart)
            return false;
        try {
            worker = std::thread([this] { Run(); });
            return true;
        } catch (const std::system_error&) {
            cannotStart = true;
            return false;
        }
    }
    void Run()
    {
        std::unique_lock<std::mutex> hold(lock);
        while (!ending) {
            // The oldest item whose work is not done. The caller takes only done items from the
            // front and pushes at the back, so the slot stays where it is while the lock is off.
            Slot* next = nullptr;
            for (Slot& slot : items)
                if (!slot.done) {
                    next = &slot;
                    break;
                }
            if (!next) {
                workerWaits = true;
                changed.wait(hold);
                workerWaits = false;
                continue;
            }
            hold.unlock();
            work(*next->item);
            hold.lock();
            next->done = true;
            if (callerWaits)
                changed.notify_all();
        }
    }

    std::function<void(T&)> work;
    mutable std::mutex lock;
    std::condition_variable changed;
    std::deque<Slot> items;
    // Who sleeps on `changed`: each side wakes the other only when it waits, since a wake-up
    // for every item would cost a system call for every item.
    bool workerWaits = false;
    bool callerWaits = false;
    bool ending = false;
    bool cannotStart = false;
    std::thread worker;
};
