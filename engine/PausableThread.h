#pragma once
// A worker thread that the window thread can pause, resume and stop at the worker's
// checkpoints. The state the window thread touches lives in a CPauseGate that the thread and
// its owner share, because a detached thread deletes itself when it ends: the window thread
// never calls into the thread object, only into the gate, which stays valid as long as anyone
// holds it.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

// Pause, stop and "ended" handshake between the window thread and one worker.
class CPauseGate {
public:
    CPauseGate() = default;
    CPauseGate(const CPauseGate&) = delete;
    CPauseGate& operator=(const CPauseGate&) = delete;
    virtual ~CPauseGate() = default;

    // How long a pause waits for the worker at most. The pause stays in force when the wait
    // gives up: the worker then holds at its next checkpoint, and every report and request is
    // one, so a paused worker still reports and sends nothing.
    static constexpr std::chrono::milliseconds kPauseWait{400};

    // Window thread. Asks the worker to stop at its next checkpoint and returns once it has
    // stopped there, or at once when the worker is in a wait that counts as stopped (a
    // question, a dialog, a transfer, a step without checkpoints), has ended, or has been told
    // to stop; in any case after kPauseWait at most. True when the worker acknowledged.
    bool Pause();
    // Pause in two halves, for owners that must do something between asking and waiting:
    // BeginPause marks the pause, WaitPauseAcknowledged waits as Pause does.
    void BeginPause();
    bool WaitPauseAcknowledged(std::chrono::milliseconds bound = kPauseWait);
    // Counts a pending pause as acknowledged (the pause was handed to someone else who holds
    // the worker, such as an FTP pool pass).
    void AcknowledgePause();
    // Window thread. Lets a paused worker go on. True.
    bool Resume();
    // Any thread. The worker's next checkpoint (and every wait of the worker) says stop.
    void RequestStop();
    bool StopRequested() const;

    // Worker. False when the worker must stop; blocks while paused.
    bool CheckPoint();

    // Worker: marks a stretch in which a pending or new pause counts as acknowledged at once
    // (the worker waits for the window thread, or runs code without checkpoints).
    void EnterIdle();
    void LeaveIdle();

    // Worker, as its very last act on shared state: acknowledges any pause and wakes every
    // waiter of WaitEnded.
    void MarkEnded();
    bool HasEnded() const;
    // Any thread. True when the worker ended within the bound.
    bool WaitEnded(std::chrono::milliseconds bound);

    // Whether a pause is pending or in force (for tests and progress display).
    bool IsPaused() const;

    // Wakes every wait on the gate (for waits whose condition another thread changed).
    void WakeWaiters();
    // Worker: waits until pred() holds or a stop was requested; counts as idle for pauses.
    // pred is evaluated under the gate's lock and must not take it.
    template <class Pred>
    void WaitIdleUntil(Pred pred)
    {
        std::unique_lock<std::mutex> lock(mutex);
        IdleWait(lock, pred);
    }

protected:
    bool StopRequestedLocked() const { return stop; }
    // Waits on the gate's condition until pred() holds or a stop was requested; the caller
    // holds lock. Counts as idle for pauses while it waits.
    template <class Pred>
    void IdleWait(std::unique_lock<std::mutex>& lock, Pred pred)
    {
        ++idle;
        cond.notify_all();
        cond.wait(lock, [&] { return stop || pred(); });
        --idle;
    }

    mutable std::mutex mutex;
    std::condition_variable cond;

private:
    bool paused = false;
    bool parked = false;      // the worker waits at a checkpoint
    bool handedOver = false;  // the pause went to someone who holds the worker (a pool pass)
    bool stop = false;
    bool ended = false;
    int idle = 0;
};

// RAII form of CPauseGate::EnterIdle / LeaveIdle.
class CIdleScope {
public:
    explicit CIdleScope(CPauseGate& gate) : gate(gate) { gate.EnterIdle(); }
    ~CIdleScope() { gate.LeaveIdle(); }
    CIdleScope(const CIdleScope&) = delete;
    CIdleScope& operator=(const CIdleScope&) = delete;

private:
    CPauseGate& gate;
};

// Base of the engine's task threads: a detached thread with a shared pause gate. The thread
// object deletes itself when its work returns. It is a plain operating-system thread rather
// than the GUI library's: a detached library thread still runs library code after its last
// signal, so a process that ends right after a task could unload the library under it; here
// the thread's last act is the gate's "ended" signal.
class CPausableThread {
public:
    explicit CPausableThread(std::shared_ptr<CPauseGate> gate);
    virtual ~CPausableThread();
    CPausableThread(const CPausableThread&) = delete;
    CPausableThread& operator=(const CPausableThread&) = delete;

    // Starts the thread; from then on it owns and deletes itself. False when no thread could be
    // made (the object is then still the caller's).
    bool Run();

    virtual bool Pause() { return gate->Pause(); }
    virtual bool Resume() { return gate->Resume(); }
    // Worker only: false when the task must stop; blocks while paused. Reads the gate's own
    // stop flag, never wxThread::TestDestroy (which may only be called on the thread itself).
    bool CheckPoint() { return gate->CheckPoint(); }

    const std::shared_ptr<CPauseGate>& GetGate() const { return gate; }

protected:
    // The thread's work.
    virtual void Entry() = 0;
    // After Entry, still on the thread and before the object is deleted; the gate's "ended"
    // signal follows the deletion.
    virtual void OnExit() {}

private:
    std::shared_ptr<CPauseGate> gate;
};
