#pragma once
// The one place that converts between the GUI library's strings and UTF-8 bytes. Every text
// that goes to a file, a URL, a log line or libcurl passes through here.
#include <string>
#include <wx/string.h>

std::string ToUtf8(const wxString& text);
wxString FromUtf8(const std::string& bytes);
wxString FromUtf8(const char* bytes);
