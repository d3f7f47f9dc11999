#pragma once
// The configuration tool's decisions, without any window: the state of each configuration
// file, the questions of Close and Launch and what their answers lead to, what a task's error
// report leads to, whether an end records the product as configured, the addresses the tool
// opens, and how the editor hands back what the user did to a text. CConfigurator and CEditor
// only read their controls, ask these, and do what they say.
#include <string>
#include <vector>
#include <wx/string.h>

namespace configtool {

enum class FileState { Unsaved, Configured, Unconfigured };

// MD5 of the bytes as 32 lower-case hexadecimal digits.
std::string Md5Hex(const std::string& bytes);

// The text the tool shows and edits for a file's bytes (UTF-8, or one character per byte when
// the bytes are not UTF-8); the engine writes an unchanged text back as the same bytes.
wxString ShownText(const std::string& bytes);

// A file's state: "unsaved" when the edit differs from the text of the bytes last read from or
// written to the target; otherwise "configured" when the digest of those bytes differs from the
// listed digest of the shipped copy (compared without letter case), else "unconfigured".
FileState StateOf(const wxString& edit, const std::string& content, const std::string& listedDigest);
// The states of every file; a file without a listed digest is compared with an empty one.
std::vector<FileState> StatesOf(const std::vector<wxString>& edits, const std::vector<std::string>& contents,
                                const std::vector<std::string>& listedDigests);
// The states of the files as they are saved on the target, whatever the edits not saved yet:
// each is "configured" or "unconfigured", never "unsaved".
std::vector<FileState> SavedStatesOf(const std::vector<std::string>& contents,
                                     const std::vector<std::string>& listedDigests);
// The translated "unsaved", "configured" or "unconfigured".
wxString StateText(FileState state);
bool AnyUnsaved(const std::vector<FileState>& states);
// True also for no files at all.
bool AllConfigured(const std::vector<FileState>& states);

// The row's item text: the listed path after its last "/" or "\\".
wxString ItemName(const std::string& listedPath);

// Whether Launch may be pressed (when the tool is idle): the package names a launch page, the
// web server is in use and its address is known.
bool LaunchEnabled(const std::string& launchPage, bool webServerInUse, const wxString& baseAddress);

// The application's address that Launch opens: the web-server address (never with a login,
// since the browser would show and may keep it), the package folder and "/" when there is one,
// and the launch page. Empty when the web-server address is empty.
wxString LaunchAddress(const wxString& webAddress, const wxString& packageFolder, const std::string& launchPage);

// Whether a finished save opens the package's interactive post-install script in the browser:
// a script that belongs to saving the configuration, with the web server in use.
bool OpensScriptAfterSave(int doneCode, const std::string& scriptPath, bool interactive, bool afterConfiguration,
                          bool webServerInUse);
// Its address: the web-server address as entered (without a login), the package folder and "/"
// when there is one, the script path, and "?locale=" with the UI language when there is one.
wxString ScriptAddress(const wxString& webAddress, const wxString& packageFolder, const std::string& scriptPath,
                       const wxString& localeName);

// ---- Close and Launch.
enum class Answer { Yes, No, Cancel };

enum class CloseAction {
    Ask,          // ask "Apply changes before exiting?" (Yes, No, Cancel)
    Stay,         // nothing happens
    End,          // the tool ends (OK)
    SaveThenEnd,  // save, and end once the save is done
};
// Close pressed: ask when the package lists files and one is unsaved, else end.
CloseAction OnClose(bool hasFiles, bool anyUnsaved);
CloseAction AfterCloseQuestion(Answer answer);

enum class LaunchAction {
    Ask,             // ask "Save file before launch?" (Yes, No)
    Open,            // open the application's address
    SaveThenLaunch,  // save, and launch once the save is done
};
LaunchAction OnLaunch(bool anyUnsaved);
LaunchAction AfterLaunchQuestion(Answer answer);

// ---- A task's error report (message codes of the retrieval and save tasks).
enum class Question {
    Password,  // the FTP server refused the login: ask for the FTP password
    Retry,     // the report's text and "Retry?" (Yes, No)
};
Question QuestionFor(int messageCode);

enum class AfterMessage {
    RetryRetrieval,  // start the retrieval again
    RetrySave,       // start the save again with the current edits
    Idle,            // back to idle, the edits kept, so the user may Apply again or close
    EndCancelled,    // the tool ends as cancelled
};
// accepted: OK in the password dialog (the password then goes to the engine), or Yes to
// "Retry?". A refused retrieval ends the tool (it has nothing to show); a refused save returns
// it to idle with the edits kept. A report the tool does not know of returns it to idle on Yes.
AfterMessage AfterMessageAnswer(int messageCode, bool accepted);

// ---- The end.
// Whether an end with this code records the product as configured: any end but a cancel, with
// every file "configured" (also with no files).
bool RecordsConfigured(int returnCode, const std::vector<FileState>& states);

// ---- The editor.
// What the editor hands back: the original text when the control holds what it showed after
// loading it (so an unchanged file is never "unsaved", whatever the control does with the
// text); otherwise the control's text, where a line end the user typed ("\n") into a text
// whose every line ends in "\r\n" gets its "\r" too.
wxString EditedText(const wxString& original, const wxString& shownOriginal, const wxString& shownNow);

}  // namespace configtool
