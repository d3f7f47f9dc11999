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
// Every blank becomes "%20", nothing else changes; for the paths of HTTP addresses.
std::string EncodeSpaces(const std::string& text);
// An address as it may be logged, shown or handed to another program: any "user:password@"
// part of its authority is left out, however it got there (typed into the address or built
// from a login).
std::string WithoutLogin(const std::string& url);

}  // namespace urltext
