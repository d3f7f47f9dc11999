#include "platform/Utf8.h"

namespace {

// Byte b (0x80..0xFF) of a name that is not UTF-8 is kept as U+F700 + b.
constexpr wxUint32 kStandInBase = 0xF700;
constexpr wxUint32 kFirstStandIn = kStandInBase + 0x80;
constexpr wxUint32 kLastStandIn = kStandInBase + 0xFF;

bool IsStandIn(wxUint32 c) { return c >= kFirstStandIn && c <= kLastStandIn; }

void AppendUtf8(std::string& out, wxUint32 c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

bool HasRawBytes(const wxString& text)
{
    for (wxUniChar c : text) {
        if (IsStandIn(c.GetValue()))
            return true;
    }
    return false;
}

std::string ToUtf8(const wxString& text)
{
    if (!HasRawBytes(text)) {
        // Converted from the string's own characters: utf8_str() keeps its result in a cache
        // inside the string, so two threads converting one shared string (a target's fields,
        // which copies share) would write the same cache.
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
    std::string out;
    out.reserve(text.length() * 2);
    for (wxUniChar c : text) {
        const wxUint32 v = c.GetValue();
        if (IsStandIn(v))
            out += static_cast<char>(v - kStandInBase);
        else
            AppendUtf8(out, v);
    }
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

wxString FromBytes(const std::string& bytes)
{
    const wxString text = wxString::FromUTF8(bytes.data(), bytes.size());
    // Valid UTF-8 is its text, unless it spells a stand-in itself: that one would come back
    // as another byte, so such a name is kept byte by byte too.
    if ((!text.empty() || bytes.empty()) && !HasRawBytes(text))
        return text;
    wxString out;
    out.reserve(bytes.size());
    for (unsigned char b : bytes)
        out += b < 0x80 ? wxUniChar(b) : wxUniChar(kStandInBase + b);
    return out;
}

wxString ShownName(const wxString& text)
{
    if (!HasRawBytes(text))
        return text;
    wxString out;
    out.reserve(text.length());
    for (wxUniChar c : text) {
        const wxUint32 v = c.GetValue();
        out += IsStandIn(v) ? wxUniChar(v - kStandInBase) : c;
    }
    return out;
}
