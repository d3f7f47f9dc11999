#pragma once
// The owner's hold on the transfers of a client: a task, an FTP pool pass or, later, the FTP
// folder browser. Every request of a client asks its control before it sends anything and keeps
// asking while it runs (the transfer then ends with result 42 as soon as a stop is asked for),
// and tells it when it begins and ends waiting on the network, so a task that sits inside a
// transfer answers a pause at once.
//
// A thread can name the control it works for (Scope); a client without a control of its own
// uses the one of the thread that runs the request.
class CTransferControl {
public:
    virtual ~CTransferControl() = default;

    // Any thread, often: true once the transfers must end.
    virtual bool TransferStopRequested() = 0;
    // Before a request sends anything, on the thread that runs it: may wait (a paused task
    // holds its next request back); false when the request must not start.
    virtual bool BeforeTransfer() { return !TransferStopRequested(); }
    // Around the part of a request that waits on the network.
    virtual void TransferBegins() {}
    virtual void TransferEnds() {}

    // The control the calling thread works for (null: none).
    static CTransferControl* Current();

    // Names the control of the calling thread for its lifetime; the previous one comes back
    // after it.
    class Scope {
    public:
        explicit Scope(CTransferControl* control);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        CTransferControl* previous;
    };
};
