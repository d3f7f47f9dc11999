#pragma once
// The one place that converts between the GUI library's strings and UTF-8 bytes. Every text
// that goes to a file, a URL, a log line or libcurl passes through here.
//
// Names that come from a server or a file system are bytes, not always UTF-8 (a Latin-1
// folder on an old FTP server). FromBytes keeps such a name whole: each byte of 0x80 and above
// of a name that is not UTF-8 becomes a stand-in character of the private-use area, which
// ToUtf8 turns back into that very byte, so the name reaches the server again as it was listed.
// ShownName gives the form for a window: the stand-ins read as Latin-1 letters.
#include <string>
#include <wx/string.h>

std::string ToUtf8(const wxString& text);
wxString FromUtf8(const std::string& bytes);
wxString FromUtf8(const char* bytes);

// Lossless: ToUtf8(FromBytes(b)) == b for every b.
wxString FromBytes(const std::string& bytes);
// True when the text holds a stand-in for a byte that is not UTF-8.
bool HasRawBytes(const wxString& text);
// The text with each stand-in shown as the Latin-1 letter of its byte.
wxString ShownName(const wxString& text);
