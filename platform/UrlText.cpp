/*
 * Escapes text byte by byte for the parts of an address and takes logins out of finished ones. The
 * percent encoders share one loop and differ in the test that says which bytes stay; two others
 * replace a single character. A path bound for EscapeTypedAddress goes through TypedFormOfPath
 * first: a literal "%41" becomes "%2541", which the later pass keeps.
 */
#include "platform/UrlText.h"

namespace urltext {

namespace {

template <class Keep>
std::string PercentEncode(const std::string& text, Keep keep)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    // Unsigned, so that a byte from 0x80 up shifts to an index of 8 to 15: 0xE9 gives "%E9".
    for (unsigned char c : text) {
        if (keep(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

bool IsAsciiAlnum(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Every c in the text replaced by its escape; nothing else changes.
std::string EscapeEach(const std::string& text, char c, const char* escape)
{
    std::string out;
    out.reserve(text.size());
    for (char x : text) {
        if (x == c)
            out += escape;
        else
            out += x;
    }
    return out;
}

}  // namespace

std::string Escape(const std::string& text) { return PercentEncode(text, IsAsciiAlnum); }

std::string EscapeUnreserved(const std::string& text)
{
    return PercentEncode(text, [](unsigned char c) { return IsAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; });
}

std::string EncodeSpaces(const std::string& text) { return EscapeEach(text, ' ', "%20"); }

namespace {

bool IsPathCharacter(unsigned char c)
{
    // unreserved, sub-delims, ":" and "@"
    if (IsAsciiAlnum(c))
        return true;
    switch (c) {
    case '-': case '.': case '_': case '~':
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
    case ':': case '@':
        return true;
    default:
        return false;
    }
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

}  // namespace

std::string EscapePathSegment(const std::string& segment) { return PercentEncode(segment, IsPathCharacter); }

std::string EscapePath(const std::string& path)
{
    return PercentEncode(path, [](unsigned char c) { return c == '/' || IsPathCharacter(c); });
}

std::string EscapeTypedAddress(const std::string& url)
{
    const size_t scheme = url.find("://");
    const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t path = url.find('/', start);
    if (path == std::string::npos)
        return url;
    std::string out = url.substr(0, path);
    out.reserve(url.size() + 16);
    for (size_t i = path; i < url.size(); ++i) {
        const char c = url[i];
        // A "%" without two hex digits after it is a literal one and is escaped: "/50%" gives
        // "/50%25", which a second pass leaves alone.
        if (c == '%' && i + 2 < url.size() && IsHexDigit(url[i + 1]) && IsHexDigit(url[i + 2])) {
            out.append(url, i, 3);
            i += 2;
        } else if (c == '/') {
            out += c;
        } else {
            out += PercentEncode(std::string(1, c), IsPathCharacter);
        }
    }
    return out;
}

std::string TypedFormOfPath(const std::string& path) { return EscapeEach(path, '%', "%25"); }

std::string WithoutLogin(const std::string& url)
{
    const size_t scheme = url.find("://");
    const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    // An "@" after the authority belongs to the path or query, so the search for the login ends
    // here.
    size_t end = url.find_first_of("/?#", start);
    if (end == std::string::npos)
        end = url.size();
    // The last "@" of the authority ends the login: a password may hold "@" itself.
    const size_t at = url.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < start)
        return url;
    return url.substr(0, start) + url.substr(at + 1);
}

}  // namespace urltext
