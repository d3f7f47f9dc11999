#pragma once
// The driver's command line as the launcher writes it:
//   driver INSTALLER MAJOR MINOR                (four words)
//   driver INSTALLER MAJOR MINOR UNUSED SETTINGS (six words; the fifth word is never read)
// Split out of the start-up so the rules can be tested without windows.
#include <vector>
#include <wx/string.h>

struct StartupArguments {
    bool wordCountOk = false;   // four or six words
    wxString driverPath;        // the program's own path (absolute when started through PATH)
    wxString installerPath;     // may be empty: then the user is told to give one
    wxString majorVersion;      // passed on as text, unchecked
    wxString minorVersion;
    wxString settingsFile;      // six-word form only, else empty
};

// Reads the words (word 0 is the program's path as it was started). runningProgram gives the
// absolute path of the running program; it is used when word 0 holds no separator, since the
// folder beside the driver must then still be found.
StartupArguments ParseStartupArguments(const std::vector<wxString>& words, const wxString& runningProgram);

// The folder of the driver followed by "/": the text before the last separator ("/" or "\\"),
// or "./" when there is none.
wxString DriverFolderOf(const wxString& driverPath);
