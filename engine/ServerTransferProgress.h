#pragma once
// Progress of the server-to-server loader transfer. The setup script on the web server fetches
// and unpacks the loaders itself and streams marks such as "(120/480)" (bytes done, bytes in
// all) into the answer of the one request that starts it; this sink reads the last complete
// mark of the text received so far and reports it as the loader stage's progress. The
// transfer client's own counters say nothing here (they count the marks' bytes) and are
// ignored. The sink also lets the task's checkpoint hold or stop the transfer.
//
// Used by the loader task (task 4) on its own thread, for one request at a time.
#include <cstdint>
#include <string>
#include <wx/string.h>

#include "transfer/TransferInterfaces.h"

class CTaskEngine;
class CPauseGate;

class CServerTransferProgress : public CProgressSink {
public:
    // received: the buffer the transfer client fills with the answer (it is read during the
    // transfer, on the transfer's thread). task: the checkpoint of the running task (null: the
    // transfer is never held or stopped). itemName: the name shown with the progress.
    CServerTransferProgress(CTaskEngine* engine, CPauseGate* task, const std::string* received,
                            const wxString& itemName);

    // Reports the last complete mark when its total is positive. Returns true (stop the
    // transfer) when the task's checkpoint says stop, before or after the report. Blocks while
    // the task is paused.
    bool TransferProgress(double downloadTotal, double downloadNow, double uploadTotal, double uploadNow,
                          const std::string* name, int index, int count) override;
    void Finish() override {}
    void Start() override {}
    void SetDownload(bool) override {}

    void SetReceived(const std::string* buffer) { received = buffer; }
    void SetItemName(const wxString& name) { itemName = name; }

    // The last complete mark of text: the last ")" and the last "(" before it; the text between
    // is read as "done/total" (C's "%i" rules for each number: a leading "0x" is hexadecimal, a
    // leading "0" octal; a number not read is 0, and numbers are held within the 64-bit range).
    // False when there is no such pair of brackets.
    static bool ParseLastMark(const std::string& text, int64_t& done, int64_t& total);

private:
    CTaskEngine* const engine;
    CPauseGate* const task;
    const std::string* received;
    wxString itemName;
};
