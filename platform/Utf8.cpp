#include "platform/Utf8.h"

std::string ToUtf8(const wxString& text)
{
    const wxScopedCharBuffer buf = text.utf8_str();
    return std::string(buf.data(), buf.length());
}

wxString FromUtf8(const std::string& bytes)
{
    wxString out = wxString::FromUTF8(bytes.data(), bytes.size());
    // Bytes that are not valid UTF-8 (a Latin-1 file name, say) still come through, one
    // character per byte, rather than as an empty text.
    if (out.empty() && !bytes.empty())
        out = wxString(bytes.data(), wxConvISO8859_1, bytes.size());
    return out;
}

wxString FromUtf8(const char* bytes)
{
    return bytes ? FromUtf8(std::string(bytes)) : wxString();
}
