#include "engine/PausableThread.h"

#include <system_error>
#include <thread>

bool CPauseGate::Pause()
{
    BeginPause();
    return WaitPauseAcknowledged();
}

void CPauseGate::BeginPause()
{
    std::lock_guard<std::mutex> lock(mutex);
    // A second pause while paused keeps what the first one reached (the worker may already
    // be parked at its checkpoint).
    if (!paused) {
        paused = true;
        handedOver = false;
    }
    cond.notify_all();
}

void CPauseGate::AcknowledgePause()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (paused) {
        handedOver = true;
        cond.notify_all();
    }
}

bool CPauseGate::WaitPauseAcknowledged(std::chrono::milliseconds bound)
{
    std::unique_lock<std::mutex> lock(mutex);
    // A worker that waits for the window thread (a question, a dialog) or for the network, or
    // runs a stretch without checkpoints, would not reach one soon: its pause counts as
    // acknowledged at once.
    return cond.wait_for(lock, bound, [&] { return !paused || parked || handedOver || idle > 0 || ended || stop; });
}

bool CPauseGate::Resume()
{
    std::lock_guard<std::mutex> lock(mutex);
    paused = false;
    handedOver = false;
    cond.notify_all();
    return true;
}

void CPauseGate::RequestStop()
{
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
    cond.notify_all();
}

bool CPauseGate::StopRequested() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return stop;
}

bool CPauseGate::CheckPoint()
{
    std::unique_lock<std::mutex> lock(mutex);
    if (stop)
        return false;
    if (!paused)
        return true;
    parked = true;
    cond.notify_all();
    cond.wait(lock, [&] { return !paused || stop; });
    parked = false;
    return !stop;
}

void CPauseGate::EnterIdle()
{
    std::lock_guard<std::mutex> lock(mutex);
    ++idle;
    cond.notify_all();
}

void CPauseGate::LeaveIdle()
{
    std::lock_guard<std::mutex> lock(mutex);
    --idle;
}

void CPauseGate::MarkEnded()
{
    std::lock_guard<std::mutex> lock(mutex);
    ended = true;
    cond.notify_all();
}

bool CPauseGate::HasEnded() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return ended;
}

bool CPauseGate::WaitEnded(std::chrono::milliseconds bound)
{
    std::unique_lock<std::mutex> lock(mutex);
    return cond.wait_for(lock, bound, [&] { return ended; });
}

bool CPauseGate::IsPaused() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return paused;
}

void CPauseGate::WakeWaiters()
{
    std::lock_guard<std::mutex> lock(mutex);
    cond.notify_all();
}

CPausableThread::CPausableThread(std::shared_ptr<CPauseGate> gate) : gate(std::move(gate)) {}

CPausableThread::~CPausableThread() = default;

bool CPausableThread::Run()
{
    try {
        std::thread([this] {
            std::shared_ptr<CPauseGate> keep = gate;
            Entry();
            OnExit();
            delete this;
            // Last: whoever waits for the end may now take everything down.
            keep->MarkEnded();
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}
