/*
 * Turns the raw text of the account fields into stored values, or into the first problem found and
 * its warning. The checks build on each other: the page check runs the Browse check first, then
 * looks at folder and port. Folders take one of two routes, since typed text is normalised while a
 * folder that was filled in keeps its exact name. No state is kept between calls.
 */
#include "panels/FTPAccountFields.h"

#include "records/TargetSettings.h"

#include <wx/intl.h>

namespace wizard {

std::optional<int> ParseFTPPort(const wxString& typed)
{
    const wxString text = Trim(typed);
    if (text.empty())
        return 21;
    long value = 0;
    for (const wxUniChar c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // The limit is tested after each digit, so value is at most 65535 before it is multiplied:
        // "65536" goes from 6553 to 65536 and is refused, while "0021" gives 21.
        value = value * 10 + (c - '0');
        // Stop before a long run of digits could overflow.
        if (value > 65535)
            return std::nullopt;
    }
    // "0" and "000" pass the digit loop and are refused here.
    if (value < 1)
        return std::nullopt;
    return static_cast<int>(value);
}

bool IsAbsoluteFTPFolder(const wxString& folder)
{
    if (folder.empty())
        return false;
    // The length test must precede folder[1], or a one-character folder would be indexed past its
    // end.
    return folder[0] == '/' || folder[0] == '\\' || (folder.length() > 1 && folder[1] == ':');
}

wxString StoredFTPFolder(const wxString& typed)
{
    wxString folder = Trim(typed);
    // Done before the end is tested, so "www\" becomes "www/" and gets no second slash.
    folder.Replace("\\", "/");
    if (!folder.empty() && !folder.EndsWith("/"))
        folder += "/";
    return folder;
}

wxString FolderFieldFromBrowser(const wxString& chosen)
{
    wxString folder = chosen;
    if (folder.StartsWith("/"))
        folder.erase(0, 1);
    return folder;
}

wxString StoredFTPFolder(const wxString& field, const wxString& shown, const wxString& exact)
{
    // The comparison is untrimmed: one added blank already makes the field count as typed.
    if (exact.empty() || field != shown)
        return StoredFTPFolder(field);
    wxString folder = exact;
    if (!folder.EndsWith("/"))
        folder += "/";
    return folder;
}

FTPFieldProblem CheckBrowseFields(const wxString& user, const wxString& host)
{
    if (Trim(user).empty())
        return FTPFieldProblem::NoUser;
    if (Trim(host).empty())
        return FTPFieldProblem::NoHost;
    return FTPFieldProblem::None;
}

FTPFieldProblem CheckFTPFields(const wxString& user, const wxString& host, const wxString& folder,
                               const wxString& port)
{
    if (const FTPFieldProblem problem = CheckBrowseFields(user, host); problem != FTPFieldProblem::None)
        return problem;
    if (IsAbsoluteFTPFolder(Trim(folder)))
        return FTPFieldProblem::AbsoluteFolder;
    if (!ParseFTPPort(port))
        return FTPFieldProblem::BadPort;
    return FTPFieldProblem::None;
}

wxString FTPFieldProblemText(FTPFieldProblem problem)
{
    switch (problem) {
    case FTPFieldProblem::None:
        break;
    case FTPFieldProblem::NoUser:
        return _("Please enter a username and password,\nthen try again.");
    case FTPFieldProblem::NoHost:
        return _("Please enter the address of an FTP server,\nthen try again.");
    case FTPFieldProblem::AbsoluteFolder:
        return _("You have entered an absolute path for the install folder,\nbut an absolute path can not be "
                 "used.\n\nPlease enter the path of the install folder relative to\nthe ftp account's home folder, "
                 "then click Next to continue.");
    case FTPFieldProblem::BadPort:
        return _("Please enter a port number from 1 to 65535,\nthen try again.");
    }
    return wxString();
}

}  // namespace wizard
