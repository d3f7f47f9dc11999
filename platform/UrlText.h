#pragma once
// The two encodings that the install addresses need, for the transfer client and for the
// records that build addresses alike.
#include <string>

namespace urltext {

// Every byte that is not an ASCII letter or digit becomes "%XX" (upper-case hex); for the user
// name and password inside FTP and HTTP addresses.
std::string Escape(const std::string& text);
// Every blank becomes "%20", nothing else changes; for the paths of HTTP addresses.
std::string EncodeSpaces(const std::string& text);

}  // namespace urltext
