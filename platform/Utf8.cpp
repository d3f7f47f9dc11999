#include "platform/Utf8.h"

std::string ToUtf8(const wxString& text)
{
    // Converted from the string's own characters: utf8_str() keeps its result in a cache inside
    // the string, so two threads converting one shared string (a target's fields, which copies
    // share) would write the same cache.
    if (text.empty())
        return std::string();
    const wxMBConvStrictUTF8 conv;
    const wchar_t* chars = text.wc_str();
    const size_t count = text.length();
    const size_t bytes = conv.FromWChar(nullptr, 0, chars, count);
    if (bytes == wxCONV_FAILED)
        return std::string();
    std::string out(bytes, '\0');
    if (conv.FromWChar(out.data(), bytes, chars, count) == wxCONV_FAILED)
        return std::string();
    return out;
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
