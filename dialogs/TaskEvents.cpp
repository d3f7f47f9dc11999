/*
 * Turns worker reports into events and posts heap copies of them to a window's handler. The
 * caller's event may live on its own stack: QueueTaskEvent calls the virtual Clone, which runs the
 * class's copy constructor, and the queue gets that copy.
 */
#include "dialogs/TaskEvents.h"

// Defined before the tags: they are built from it in this order.
const wxEventType EVT_TASK_TYPE = wxEVT_USER_FIRST;

// The four tags hold the same number and differ only in the class they give Bind at compile time.
// A handler bound without an identifier would also receive the other three classes, cast to the
// wrong type.
const wxEventTypeTag<CTaskStageEvent> EVT_TASK_STAGE(EVT_TASK_TYPE);
const wxEventTypeTag<CTaskProgressEvent> EVT_TASK_PROGRESS(EVT_TASK_TYPE);
const wxEventTypeTag<CTaskDoneEvent> EVT_TASK_DONE(EVT_TASK_TYPE);
const wxEventTypeTag<CTaskMessageEvent> EVT_TASK_MESSAGE(EVT_TASK_TYPE);

// Texts are copied with Clone so that no copy shares a buffer with the thread that made it.

CTaskStageEvent::CTaskStageEvent(int id, int stageCode) : wxEvent(id, EVT_TASK_TYPE), stage(stageCode) {}

CTaskStageEvent::CTaskStageEvent(const CTaskStageEvent& other) : wxEvent(other), stage(other.stage) {}

CTaskStageEvent::~CTaskStageEvent() = default;

wxEvent* CTaskStageEvent::Clone() const { return new CTaskStageEvent(*this); }

CTaskProgressEvent::CTaskProgressEvent(int id) : wxEvent(id, EVT_TASK_TYPE) {}

// A field added to the class must be added to this list too, or the queued copy arrives with the
// default, such as 0.
CTaskProgressEvent::CTaskProgressEvent(const CTaskProgressEvent& other)
    : wxEvent(other),
      stage(other.stage),
      fileDone(other.fileDone),
      overallDone(other.overallDone),
      bytesTransferred(other.bytesTransferred),
      fileTotal(other.fileTotal),
      overallTotal(other.overallTotal),
      name(other.name.Clone()),
      fileIndex(other.fileIndex),
      fileCount(other.fileCount)
{
}

CTaskProgressEvent::~CTaskProgressEvent() = default;

wxEvent* CTaskProgressEvent::Clone() const { return new CTaskProgressEvent(*this); }

// success stays true here; a caller that needs false sets it before queueing.
CTaskDoneEvent::CTaskDoneEvent(int id, int doneCode, const wxString& doneText)
    : wxEvent(id, EVT_TASK_TYPE), code(doneCode), text(doneText.Clone())
{
}

CTaskDoneEvent::CTaskDoneEvent(const CTaskDoneEvent& other)
    : wxEvent(other), success(other.success), code(other.code), text(other.text.Clone())
{
}

CTaskDoneEvent::~CTaskDoneEvent() = default;

wxEvent* CTaskDoneEvent::Clone() const { return new CTaskDoneEvent(*this); }

CTaskMessageEvent::CTaskMessageEvent(int id, int messageCode, int messageContext, const wxString& messageText)
    : wxEvent(id, EVT_TASK_TYPE), code(messageCode), context(messageContext), text(messageText.Clone())
{
}

CTaskMessageEvent::CTaskMessageEvent(const CTaskMessageEvent& other)
    : wxEvent(other),
      code(other.code),
      context(other.context),
      text(other.text.Clone()),
      offerReport(other.offerReport),
      allowRetry(other.allowRetry)
{
}

CTaskMessageEvent::~CTaskMessageEvent() = default;

wxEvent* CTaskMessageEvent::Clone() const { return new CTaskMessageEvent(*this); }

void QueueTaskEvent(wxEvtHandler* handler, const wxEvent& event)
{
    // wxQueueEvent takes ownership of the clone and deletes it after dispatch. With a null handler
    // the report is dropped.
    if (handler)
        wxQueueEvent(handler, event.Clone());
}

void QueueTaskMessage(wxEvtHandler* handler, int code, const wxString& text, bool offerReport, bool allowRetry,
                      int context)
{
    CTaskMessageEvent event(TASKEVT_MESSAGE, code, context, text);
    // Both flags are set before queueing because the clone is taken inside QueueTaskEvent.
    event.offerReport = offerReport;
    event.allowRetry = allowRetry;
    QueueTaskEvent(handler, event);
}
