#pragma once
// Small helpers that several task classes share (engine/*Task.cpp): the FTP address of a
// target's folder, the text of a system error, writing a local file, the text of a helper file, the
// package folder as a path prefix, the form-URL encoding of the loader service's queries.
// They sit below the tasks and use nothing of the engine.
#include <string>
#include <wx/string.h>

#include "records/TargetSettings.h"

struct PackageFile;

// The target's FTP folder address, ending in "/" so that a relative path can follow it.
std::string TargetFolderURL(const TargetSettings& target);

// The system's text for an errno value ("Permission denied").
wxString SystemErrorText(int error);

// Writes the bytes to a local file ("wb"); true when every byte was written. On false, error
// holds the errno (EIO when the system gave none).
bool WriteLocalFile(const std::string& path, const std::string& bytes, int& error);

// The package folder with a "/" after it, as a prefix of paths inside it ("" for none).
std::string PackagePrefix(const wxString& packageFolder);

// Whether anything is at the local path (a link counts as itself, not as what it points to).
bool LocalPathExists(const std::string& path);

// A text helper file of the package, taken up to its first NUL.
std::string TextContent(const PackageFile& file);

// Form-URL encoding of the loader service's query values: the characters
// 0-9 A-Z a-z : / . ? = _ - $ ( ) { } ~ & stay, a blank becomes "+", every other byte of the
// UTF-8 text becomes "%XX" (upper-case hexadecimal).
std::string FormUrlEncode(const std::string& text);
wxString FormUrlEncode(const wxString& text);
