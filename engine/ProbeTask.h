#pragma once
// The server capability probe (the second half of task 6, after the web-server test): puts the
// encoded test file and the PHP setup script into the run's work folder and asks the setup
// script what the server's PHP can do, then stores the findings as the engine's ServerCaps.
// Run by CInstallThread's dispatch; the readers of single answers are static for the tests and
// the fuzz target.
#include <string>
#include <wx/string.h>

#include "engine/TaskContext.h"
#include "transfer/TransferResult.h"

class CTransferClient;
struct ServerCaps;
struct PackageFile;

class CProbeTask : public CTaskBase {
public:
    explicit CProbeTask(ITaskContext& context) : CTaskBase(context) {}

    // lostResult, when given, receives 7 or 28 when the probe ended because the web server
    // could not be reached or stopped answering, kTransferAnswerTooLong when an answer passed
    // its bound, kTransferStoredShort when a helper file was kept short (else 0).
    bool ProbeServerCaps(int* lostResult = nullptr);
    bool UploadEncodedTestFile(CTransferClient& client);
    bool UploadSetupScript(CTransferClient& client);

    // The text that task 6 reports when the web-server test fails, by transfer result and HTTP
    // reply code.
    wxString HTTPTestFailureText(int responseCode, int transferCode = kTransferOk) const;

    static wxString MakeCommandURL(const wxString& scriptAddress, const wxString& command);
    static bool IsTrueAnswer(const wxString& answer);
    // Readings of single answers of the probe (bytes from the server), each writing only its
    // own fields and cutting texts to them.
    // "%i.%i": the loader version; false (loaders not present) otherwise.
    static bool ReadLoaderVersion(ServerCaps& caps, const std::string& answer);
    // "%i:%i" with neither number 0: the file and folder modes as "%03o" texts (handed back for
    // the pool's defaults), true; otherwise the file mode is emptied and false.
    static bool ReadModes(ServerCaps& caps, const std::string& answer, std::string& fileMode, std::string& folderMode);
    // The system name and machine from the "e" answer (and the "e-m" one on Windows).
    static void ReadUname(ServerCaps& caps, const std::string& uname, const std::string& machineAnswer);
    // The version text and the numbers "%i.%i.%i" that could be read.
    static void ReadPHPVersion(ServerCaps& caps, const std::string& answer);

private:
    // One probe's questions and findings, in named steps (ProbeTask.cpp).
    class Session;
    // 16 and 17: the encoded test file and the setup script into the work folder.
    bool UploadProbeFiles();
    // The encoded test file and the setup script go the same way: into the work folder,
    // locally or over FTP, and registered for the tidy.
    bool PutHelperFile(CTransferClient& client, const PackageFile& file, const std::string& content);

    // The text naming a helper file the FTP server kept short, once one was ("" before).
    wxString shortHelper;
};
