#include "engine/ServerTransferProgress.h"

#include <cctype>
#include <cstdint>
#include <limits>

#include "engine/TaskEngine.h"
#include "engine/PausableThread.h"
#include "transfer/TaskListener.h"

namespace {

// One number read as C's "%i" reads it, from text[pos] on: blanks first, a sign, then decimal,
// "0x" hexadecimal or "0" octal digits. Held within the 64-bit range. False when no digit came.
bool ReadNumber(const std::string& text, size_t& pos, size_t end, int64_t& value)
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
    constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    // Once past the range (kMax + 1 marks it) further digits change nothing: the figure is held
    // at the range's end below.
    uint64_t magnitude = 0;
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
        const uint64_t d = static_cast<uint64_t>(digit);
        const uint64_t b = static_cast<uint64_t>(base);
        if (magnitude <= kMax)
            magnitude = magnitude <= (kMax - d) / b ? magnitude * b + d : kMax + 1;
    }
    if (!any)
        return false;
    if (negative)
        value = magnitude > kMax ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
    else
        value = magnitude > kMax ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(magnitude);
    return true;
}

}  // namespace

CServerTransferProgress::CServerTransferProgress(CTaskEngine* engine, CPauseGate* task, const std::string* received,
                                                 const wxString& itemName)
    : engine(engine), task(task), received(received), itemName(itemName)
{
}

bool CServerTransferProgress::ParseLastMark(const std::string& text, int64_t& done, int64_t& total)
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
    int64_t done = 0;
    int64_t total = 0;
    // A mark without a positive total tells nothing a progress bar could show.
    if (received && engine && ParseLastMark(*received, done, total) && total > 0)
        engine->NotifyProgress({stage::kInstallLoaders, 0, done, 0, total, done, itemName, 1, 1});
    return task && !task->CheckPoint();
}
