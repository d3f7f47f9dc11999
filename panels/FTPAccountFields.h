#pragma once
// The FTP account details as typed: which one is refused and with which text, and how the port
// and the install folder are stored. The account panel's Browse button and the account page
// both read their fields and ask these; wxBase only.
#include <optional>
#include <wx/string.h>

namespace wizard {

// The first detail that keeps the page or the Browse button from going on, if any.
enum class FTPFieldProblem { None, NoUser, NoHost, AbsoluteFolder, BadPort };

// The port as stored: 21 for an empty text, the number for a whole number from 1 to 65535
// (leading zeros allowed), nothing for anything else. Blanks at the ends are not part of it.
std::optional<int> ParseFTPPort(const wxString& typed);

// True for a folder that names a place outside the account's home folder: one that starts with
// "/" or "\", or whose second character is ":" (a drive letter).
bool IsAbsoluteFTPFolder(const wxString& folder);

// The install folder as stored: blanks trimmed, every "\" as "/", and "/" at the end unless it
// is empty (the account's home folder).
wxString StoredFTPFolder(const wxString& typed);

// The folder chosen in the FTP folder browser as the folder field shows it: relative to the
// account's home folder, so one "/" at its start goes ("/" itself becomes empty).
wxString FolderFieldFromBrowser(const wxString& chosen);

// The install folder from the folder field. exact is the folder the field was last filled with
// (from the browser or the stored settings) and shown the text it was shown as: while the field
// still reads shown, exact is the folder, kept as the server names it (blanks at the ends of a
// name, bytes that are not UTF-8), with "/" added at its end. Any other text was typed and is
// taken as StoredFTPFolder takes it.
wxString StoredFTPFolder(const wxString& field, const wxString& shown, const wxString& exact);

// The details checked before the page moves forward, in this order: user (an empty password is
// accepted), host, folder, port. Fields are taken as typed; user, host, folder and port are
// trimmed here.
FTPFieldProblem CheckFTPFields(const wxString& user, const wxString& host, const wxString& folder,
                               const wxString& port);
// What Browse needs before it can connect: user first, then host.
FTPFieldProblem CheckBrowseFields(const wxString& user, const wxString& host);
// The warning text of a problem (translated); empty for None.
wxString FTPFieldProblemText(FTPFieldProblem problem);

}  // namespace wizard
