#include "transfer/TransferClient.h"

#include <curl/curl.h>
#include <wx/intl.h>

std::atomic<bool> CTransferClient::s_initialised{false};
std::atomic<bool> CTransferClient::s_activeMode{false};
std::atomic<bool> CTransferClient::s_chmodQuoting{true};

int CTransferClient::GlobalInit()
{
    if (s_initialised.exchange(true))
        return 0;
    return curl_global_init(CURL_GLOBAL_ALL);
}

int CTransferClient::GlobalCleanup()
{
    if (s_initialised.exchange(false))
        curl_global_cleanup();
    return 0;
}

bool CTransferClient::SetActiveMode(bool active) { return s_activeMode.exchange(active); }
bool CTransferClient::IsActiveMode() { return s_activeMode.load(); }
void CTransferClient::SetChmodQuoting(bool quoted) { s_chmodQuoting.store(quoted); }
bool CTransferClient::IsChmodQuoting() { return s_chmodQuoting.load(); }

std::string CTransferClient::Escape(const std::string& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (unsigned char c : text) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string CTransferClient::EncodeSpaces(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == ' ')
            out += "%20";
        else
            out += c;
    }
    return out;
}
