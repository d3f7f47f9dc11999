/*
 * Maps the command line's words to fields by position, and derives the driver's folder from its
 * path as text alone, without looking at the disk.
 */
#include "app/StartupArguments.h"

StartupArguments ParseStartupArguments(const std::vector<wxString>& words, const wxString& runningProgram)
{
    StartupArguments args;
    args.wordCountOk = words.size() == 4 || words.size() == 6;
    if (!args.wordCountOk)
        return args;
    args.driverPath = words[0];
    if (args.driverPath.find_first_of("/\\") == wxString::npos && !runningProgram.empty())
        args.driverPath = runningProgram;
    args.installerPath = words[1];
    args.majorVersion = words[2];
    args.minorVersion = words[3];
    if (words.size() == 6)
        args.settingsFile = words[5];
    return args;
}

wxString DriverFolderOf(const wxString& driverPath)
{
    const size_t last = driverPath.find_last_of("/\\");
    if (last == wxString::npos)
        return "./";
    // For "/driver" the separator is at 0, so the empty prefix plus "/" gives the root.
    return driverPath.substr(0, last) + "/";
}
