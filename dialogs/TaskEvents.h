#pragma once
// The events that carry worker reports to the windows. A window that implements one of the
// report listeners turns each call into one of these and queues it to itself with
// QueueTaskEvent; the window thread later dispatches it to the handler bound with the event's
// identifier. They derive from wxEvent, not wxCommandEvent, so they stay with the window they
// were queued to instead of travelling to its parents.
//
// All four share one event type, the library's first user type (12000), and are told apart by
// the identifier. Copies never share string buffers, so a copy made on a worker thread can be
// handled on the window thread while the worker goes on.
#include <cstdint>
#include <wx/event.h>
#include <wx/string.h>

constexpr int TASKEVT_PROGRESS = 5000;
constexpr int TASKEVT_MESSAGE = 5001;
constexpr int TASKEVT_DONE = 5002;
constexpr int TASKEVT_STAGE = 5003;

// The common event type (wxEVT_USER_FIRST); one typed tag per class below for Bind.
extern const wxEventType EVT_TASK_TYPE;

class CTaskStageEvent : public wxEvent {
public:
    CTaskStageEvent(int id, int stage);
    CTaskStageEvent(const CTaskStageEvent& other);
    ~CTaskStageEvent() override;
    wxEvent* Clone() const override;

    int stage = 0;
};

class CTaskProgressEvent : public wxEvent {
public:
    explicit CTaskProgressEvent(int id = TASKEVT_PROGRESS);
    CTaskProgressEvent(const CTaskProgressEvent& other);
    ~CTaskProgressEvent() override;
    wxEvent* Clone() const override;

    int stage = 0;
    int64_t fileDone = 0;
    int64_t overallDone = 0;
    int64_t bytesTransferred = 0;
    int64_t fileTotal = 0;
    int64_t overallTotal = 0;
    wxString name;
    int fileIndex = 0;
    int fileCount = 0;
};

class CTaskDoneEvent : public wxEvent {
public:
    CTaskDoneEvent(int id, int code, const wxString& text);
    CTaskDoneEvent(const CTaskDoneEvent& other);
    ~CTaskDoneEvent() override;
    wxEvent* Clone() const override;

    bool success = true;  // the rollback's result for code 12; true otherwise
    int code = 0;
    wxString text;
};

class CTaskMessageEvent : public wxEvent {
public:
    CTaskMessageEvent(int id, int code, int context, const wxString& text);
    CTaskMessageEvent(const CTaskMessageEvent& other);
    ~CTaskMessageEvent() override;
    wxEvent* Clone() const override;

    int code = 0;
    int context = -1;
    wxString text;
    bool offerReport = false;
    bool allowRetry = false;
};

// Typed tags of the common type, for wxEvtHandler::Bind with the identifier:
//   Bind(EVT_TASK_DONE, &Page::OnDone, this, TASKEVT_DONE);
extern const wxEventTypeTag<CTaskStageEvent> EVT_TASK_STAGE;
extern const wxEventTypeTag<CTaskProgressEvent> EVT_TASK_PROGRESS;
extern const wxEventTypeTag<CTaskDoneEvent> EVT_TASK_DONE;
extern const wxEventTypeTag<CTaskMessageEvent> EVT_TASK_MESSAGE;

// Queues a deep copy of the event to the handler (thread-safe; the handler runs on the window
// thread). Use this from listener implementations on worker threads.
void QueueTaskEvent(wxEvtHandler* handler, const wxEvent& event);
// Queues a CTaskMessageEvent with every field of a listener's Message call.
void QueueTaskMessage(wxEvtHandler* handler, int code, const wxString& text, bool offerReport, bool allowRetry,
                      int context);
