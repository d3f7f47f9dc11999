#include "engine/ServerTransferProgress.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "engine/Installer.h"
#include "engine/PausableThread.h"
#include "transfer/TaskListener.h"

namespace {

// One number read as C's "%i" reads it, from text[pos] on: blanks first, a sign, then decimal,
// "0x" hexadecimal or "0" octal digits. Held within the int range. False when no digit came.
bool ReadNumber(const std::string& text, size_t& pos, size_t end, int& value)
{
    while (pos < end && std::isspace(static_cast<unsigned char>(text[pos])))
        ++pos;
    bool negative = false;
    if (pos < end && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    int base = 10;
    if (pos < end && text[pos] == '0') {
        base = 8;
        if (pos + 1 < end && (text[pos + 1] == 'x' || text[pos + 1] == 'X') && pos + 2 < end &&
            std::isxdigit(static_cast<unsigned char>(text[pos + 2]))) {
            base = 16;
            pos += 2;
        }
    }
    long long magnitude = 0;
    bool any = false;
    for (; pos < end; ++pos) {
        const unsigned char c = static_cast<unsigned char>(text[pos]);
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && std::isxdigit(c))
            digit = std::tolower(c) - 'a' + 10;
        else
            break;
        if (digit >= base)
            break;
        any = true;
        if (magnitude <= INT_MAX)
            magnitude = magnitude * base + digit;
    }
    if (!any)
        return false;
    if (magnitude > INT_MAX)
        magnitude = negative ? static_cast<long long>(INT_MAX) + 1 : INT_MAX;
    value = static_cast<int>(negative ? -magnitude : magnitude);
    return true;
}

}  // namespace

CServerTransferProgress::CServerTransferProgress(CInstaller* engine, CPauseGate* task, const std::string* received,
                                                 const wxString& itemName)
    : engine(engine), task(task), received(received), itemName(itemName)
{
}

bool CServerTransferProgress::ParseLastMark(const std::string& text, int& done, int& total)
{
    const size_t close = text.rfind(')');
    if (close == std::string::npos || close == 0)
        return false;
    const size_t open = text.rfind('(', close - 1);
    if (open == std::string::npos)
        return false;
    done = 0;
    total = 0;
    size_t pos = open + 1;
    if (!ReadNumber(text, pos, close, done))
        return true;
    if (pos < close && text[pos] == '/') {
        ++pos;
        ReadNumber(text, pos, close, total);
    }
    return true;
}

bool CServerTransferProgress::TransferProgress(double, double, double, double, const std::string*, int, int)
{
    if (task && !task->CheckPoint())
        return true;
    int done = 0;
    int total = 0;
    // A mark without a positive total tells nothing a progress bar could show.
    if (received && engine && ParseLastMark(*received, done, total) && total > 0)
        engine->NotifyProgress(stage::kInstallLoaders, 0, done, 0, total, done, itemName, 1, 1);
    return task && !task->CheckPoint();
}
