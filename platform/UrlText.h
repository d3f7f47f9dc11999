#pragma once
// The two encodings that the install addresses need, for the transfer client and for the
// records that build addresses alike.
#include <string>

namespace urltext {

// Every byte that is not an ASCII letter or digit becomes "%XX" (upper-case hex); for the user
// name and password inside FTP and HTTP addresses.
std::string Escape(const std::string& text);
// Every byte but the unreserved characters (A-Z a-z 0-9 - . _ ~) becomes "%XX"; for the
// segments of FTP paths and the values of query parameters, which then reach the server as
// they are and cannot end or add another part.
std::string EscapeUnreserved(const std::string& text);
// Every blank becomes "%20", nothing else changes.
std::string EncodeSpaces(const std::string& text);
// One segment of an HTTP address's path: every byte that RFC 3986 does not allow in a segment
// as it stands becomes "%XX" ("#", "?", "%", "/", blanks, bytes beyond ASCII among them), so a
// folder or file name reaches the web server as the name it is.
std::string EscapePathSegment(const std::string& segment);
// A relative path of such segments: "/" stays a separator, each segment is escaped.
std::string EscapePath(const std::string& path);
// A web address as a person types it: everything after the host is the path, so "#", "?" and
// blanks in it are part of it; a "%XX" already there is kept as the escape it is, and every other
// byte a path may not hold is escaped. The scheme and host stay as they are. Applying it twice
// gives what applying it once gave.
std::string EscapeTypedAddress(const std::string& url);
// A path that goes into an address that is then read as typed: every "%" becomes "%25", so no
// "%XX" in a folder's name is taken for an escape.
std::string TypedFormOfPath(const std::string& path);
// An address as it may be logged, shown or handed to another program: any "user:password@"
// part of its authority is left out, however it got there (typed into the address or built
// from a login).
std::string WithoutLogin(const std::string& url);

}  // namespace urltext
