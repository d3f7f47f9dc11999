/*
 * Turns the text of an FTP LIST reply into entries, recognising the server's format one line at a
 * time. ParseFTPListing and ParseFTPListingFiles both walk the reply through ForEachListLine,
 * which cuts it into lines and gives them to ParseListLine; that picks a format parser by the
 * first character or a semicolon. The parsers copy no text: they set pointers into the line, flags
 * and a size in an FTPListLine, and the two list builders copy the names out. No state is kept
 * between lines, so an unknown line does not affect the next.
 */
#include "transfer/FTPListing.h"

#include <cctype>

namespace {

// The set is fixed and plain ASCII, so bytes above 127, as in UTF-8 names, never count as white in
// any locale.
bool IsWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// [begin, end) without white space at both ends.
void Strip(const char*& begin, const char*& end)
{
    while (begin < end && IsWhite(*begin))
        ++begin;
    while (end > begin && IsWhite(end[-1]))
        --end;
}

bool IsMonth(const char* text, int length)
{
    static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    if (length != 3)
        return false;
    for (const char* month : kMonths) {
        bool same = true;
        // Stops at the first differing letter. The cast matters because tolower is undefined for a
        // negative char, which a byte above 127 can be.
        for (int i = 0; i < 3 && same; ++i)
            same = tolower(static_cast<unsigned char>(text[i])) == month[i];
        if (same)
            return true;
    }
    return false;
}

// A size field: digits only, within 63 bits; -1 otherwise.
int64_t SizeOf(const char* text, int length)
{
    // Eighteen digits give at most 999999999999999999, which fits in int64_t; some numbers of
    // nineteen digits would overflow the sum below.
    if (length <= 0 || length > 18)
        return -1;
    int64_t value = 0;
    for (int i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Facts are read as their comma is reached, and the tab ends the search. For "+r,s512," then a tab
// and "a.txt", r sets mayBeFile, s512 gives size 512 and the name is "a.txt". Other facts are
// ignored, and a line without a tab is refused.
int ParseEplf(FTPListLine& r, const char* line, int length)
{
    // "+" facts separated by ",", a tab, then the name.
    int factStart = 1;
    for (int i = 1; i < length; ++i) {
        if (line[i] == '\t') {
            r.name = line + i + 1;
            r.nameLength = length - i - 1;
            return 1;
        }
        if (line[i] == ',') {
            // Two commas in a row leave an empty fact, which has no first character to test.
            if (i > factStart) {
                if (line[factStart] == '/')
                    r.mayBeFolder = true;
                else if (line[factStart] == 'r')
                    r.mayBeFile = true;
                else if (line[factStart] == 's')
                    r.size = SizeOf(line + factStart + 1, i - factStart - 1);
            }
            factStart = i + 1;
        }
    }
    return 0;
}

int ParseUnix(FTPListLine& r, const char* line, int length)
{
    switch (line[0]) {
    case 'd':
        r.mayBeFolder = true;
        r.typeCharacter = 'd';
        break;
    case '-':
        r.mayBeFile = true;
        r.typeCharacter = '-';
        break;
    case 'l':
        // The line does not tell what a link leads to, so both flags are set and typeCharacter
        // sets links apart.
        r.mayBeFolder = true;
        r.mayBeFile = true;
        r.typeCharacter = 'l';
        break;
    default:  // block and character devices, pipes, sockets
        // Both flags stay false and typeCharacter stays 0, so the line can be recognised and still
        // enter neither list.
        break;
    }

    // Fields: permissions, link count, owner, [group,] size, month, day, time or year, name.
    int state = 1;
    int fieldStart = 0;
    for (int j = 1; j < length; ++j) {
        // Only the first blank after a field ends it, so runs of padding blanks count once.
        if (line[j] != ' ' || line[j - 1] == ' ')
            continue;
        const int fieldLength = j - fieldStart;
        // state is the number of the field that just ended. In "-rw-r--r-- 1 user group 1234 Jan 5
        // 10:30 a.txt", state 4 reads "group" as size -1, state 5 replaces it with 1234 and stays
        // until "Jan", state 6 passes the day and state 7 places the name. Without a group, state
        // 4 already reads 1234.
        switch (state) {
        case 1:
            state = 2;
            break;
        case 2:
            // A Macintosh server writes the word "folder" where the link count would be.
            state = (fieldLength == 6 && line[fieldStart] == 'f') ? 4 : 3;
            break;
        case 3:
            state = 4;
            break;
        case 4:
            r.size = SizeOf(line + fieldStart, fieldLength);
            state = 5;
            break;
        case 5:
            // Anything before the month is taken as the size, which passes over a group.
            if (IsMonth(line + fieldStart, fieldLength))
                state = 6;
            else
                r.size = SizeOf(line + fieldStart, fieldLength);
            break;
        case 6:
            state = 7;
            break;
        case 7:
            // H:MM, HH:MM or a year: any field of four characters or more.
            if (fieldLength < 4)
                return 0;
            // The name starts exactly one blank after the time, so further blanks belong to it.
            // State 8 then ignores blanks inside the name.
            r.name = line + j + 1;
            r.nameLength = length - j - 1;
            state = 8;
            break;
        default:
            break;
        }
        fieldStart = j + 1;
        while (fieldStart < length && line[fieldStart] == ' ')
            ++fieldStart;
    }
    // A line that ends before the blank after its time or year has no name to give.
    if (state != 8)
        return 0;

    if (r.typeCharacter == 'l') {
        // The target after " -> " is dropped.
        for (int i = 0; i + 3 < r.nameLength; ++i) {
            // The first arrow wins: "a -> b -> c" gives the name "a".
            if (r.name[i] == ' ' && r.name[i + 1] == '-' && r.name[i + 2] == '>' && r.name[i + 3] == ' ') {
                r.nameLength = i;
                break;
            }
        }
    }
    // NetWare puts three more blanks before the name.
    if ((line[1] == ' ' || line[1] == '[') && r.nameLength > 3 && r.name[0] == ' ' &&
        r.name[1] == ' ' && r.name[2] == ' ') {
        r.name += 3;
        r.nameLength -= 3;
    }
    return 1;
}

// Advances j while the predicate holds; false when the line ends first.
template <typename Pred>
bool Skip(const char* line, int length, int& j, Pred pred)
{
    // j must be below length on entry, since line[j] is read before any test. On true it is still
    // below length, so calls can be chained.
    while (pred(line[j])) {
        if (++j == length)
            return false;
    }
    return true;
}

int ParseVms(FTPListLine& r, const char* line, int length, int semicolon)
{
    r.name = line;
    r.nameLength = semicolon;
    // "DOCS.DIR;1" has its semicolon at 8, so the name is cut to the 4 characters "DOCS".
    // Requiring more than 4 leaves at least one character before the suffix.
    if (semicolon > 4 && line[semicolon - 4] == '.' && line[semicolon - 3] == 'D' &&
        line[semicolon - 2] == 'I' && line[semicolon - 1] == 'R') {
        r.nameLength -= 4;
        r.mayBeFolder = true;
    } else {
        r.mayBeFile = true;
    }
    auto blank = [](char c) { return c == ' '; };
    auto nonBlank = [](char c) { return c != ' '; };
    auto notDash = [](char c) { return c != '-'; };
    auto dash = [](char c) { return c == '-'; };
    auto notColon = [](char c) { return c != ':'; };
    auto colon = [](char c) { return c == ':'; };
    // From here the fields only confirm the format. In "DOCS.DIR;1 1 5-MAR-2001 10:20:30" the
    // skips pass ";1", the size and the day, test "MAR", then pass the year and stop at the colon
    // after the minutes.
    int j = semicolon;
    // Rest of the name field, the size, the date, the time.
    if (!Skip(line, length, j, nonBlank) || !Skip(line, length, j, blank) ||
        !Skip(line, length, j, nonBlank) || !Skip(line, length, j, blank))
        return 0;
    if (!Skip(line, length, j, notDash) || !Skip(line, length, j, dash))
        return 0;
    const int monthStart = j;
    if (!Skip(line, length, j, notDash))
        return 0;
    if (!IsMonth(line + monthStart, j - monthStart))
        return 0;
    if (!Skip(line, length, j, dash) || !Skip(line, length, j, nonBlank) ||
        !Skip(line, length, j, blank))
        return 0;
    if (!Skip(line, length, j, notColon) || !Skip(line, length, j, colon))
        return 0;
    if (!Skip(line, length, j, [](char c) { return c != ':' && c != ' '; }))
        return 0;
    return 1;
}

int ParseMsdos(FTPListLine& r, const char* line, int length)
{
    auto blank = [](char c) { return c == ' '; };
    auto nonBlank = [](char c) { return c != ' '; };
    auto notDash = [](char c) { return c != '-'; };
    auto dash = [](char c) { return c == '-'; };
    int j = 0;
    // 04-27-00  09:09PM       <DIR>          name
    if (!Skip(line, length, j, notDash) || !Skip(line, length, j, dash) ||
        !Skip(line, length, j, notDash) || !Skip(line, length, j, dash) ||
        !Skip(line, length, j, nonBlank) || !Skip(line, length, j, blank))
        return 0;
    if (!Skip(line, length, j, [](char c) { return c != ':'; }) ||
        !Skip(line, length, j, [](char c) { return c == ':'; }))
        return 0;
    if (!Skip(line, length, j, [](char c) { return c != 'A' && c != 'P'; }))
        return 0;
    // Steps over the A or P; the M after it is optional, so "09:09P" passes too.
    if (++j == length)
        return 0;
    if (line[j] == 'M' && ++j == length)
        return 0;
    if (!Skip(line, length, j, blank))
        return 0;
    if (line[j] == '<')
        r.mayBeFolder = true;
    else
        r.mayBeFile = true;
    const int sizeStart = j;
    if (!Skip(line, length, j, nonBlank))
        return 0;
    // A "<DIR>" field is no number, so a folder keeps size -1.
    if (r.mayBeFile)
        r.size = SizeOf(line + sizeStart, j - sizeStart);
    if (!Skip(line, length, j, blank))
        return 0;
    // Blanks before the name are column padding in this format and were skipped above.
    r.name = line + j;
    r.nameLength = length - j;
    return 1;
}

}  // namespace

int ParseListLine(FTPListLine& result, const char* line, int length)
{
    // Clears what an earlier call left, so a reused result cannot carry old flags or a size into
    // this line.
    result = FTPListLine();
    if (!line || length < 2)
        return 0;
    switch (line[0]) {
    case '+':
        return ParseEplf(result, line, length);
    case 'b':
    case 'c':
    case 'd':
    case 'l':
    case 'p':
    case 's':
    case '-':
        return ParseUnix(result, line, length);
    default:
        break;
    }
    // ParseVms sets the name and flags before it has checked the other fields, so a failure must
    // put the defaults back; the same holds for the flags set by ParseMsdos.
    for (int i = 0; i < length; ++i) {
        if (line[i] == ';')
            return ParseVms(result, line, length, i) ? 1 : (result = FTPListLine(), 0);
    }
    if (line[0] >= '0' && line[0] <= '9')
        return ParseMsdos(result, line, length) ? 1 : (result = FTPListLine(), 0);
    return 0;
}

void ForEachListLine(const std::string& reply, const std::function<void(const FTPListLine&)>& take)
{
    const char* all = reply.data();
    const char* allEnd = all + reply.size();
    // The stripped range only tells whether the reply is all white space; the loop below walks the
    // whole reply.
    Strip(all, allEnd);
    if (all == allEnd)
        return;

    const size_t length = reply.size();
    size_t p = 0;
    // A single character left at the end is not looked at, as ParseListLine needs two.
    while (p + 1 < length) {
        size_t end = reply.find('\n', p);
        if (end == std::string::npos)
            end = length;
        const char* begin = reply.data() + p;
        const char* stop = reply.data() + end;
        // Moved on before the checks below, so that each continue goes to the next line instead of
        // repeating this one.
        p = end + 1;
        // Blanks at the end of a line belong to the name it ends with: only the line's end
        // (CR) goes, and white space before the line's first field.
        while (begin < stop && IsWhite(*begin))
            ++begin;
        while (stop > begin && stop[-1] == '\r')
            --stop;
        if (begin == stop)
            continue;
        FTPListLine line;
        // Lines such as "total 12" match no format and are passed over.
        if (!ParseListLine(line, begin, static_cast<int>(stop - begin)))
            continue;
        // The name is kept byte for byte, blanks at its ends included: a folder " a " is
        // another folder than "a", and its bytes need not be UTF-8.
        if (line.nameLength <= 0)
            continue;
        // The name is valid only as long as reply is, so take must copy what it keeps.
        take(line);
    }
}

bool ParseFTPListing(const std::string& reply, std::vector<FTPListEntry>& out)
{
    ForEachListLine(reply, [&](const FTPListLine& line) {
        FTPListEntry entry;
        switch (line.typeCharacter) {
        case '-':
            return;
        // Covers EPLF, VMS and MS-DOS lines as well as UNIX devices; only an entry that is clearly
        // a folder goes on.
        case 0:
            if (!line.mayBeFolder || line.mayBeFile)
                return;
            entry.type = FTPListEntry::kFolder;
            break;
        case 'd':
            entry.type = FTPListEntry::kFolder;
            break;
        default:
            entry.type = FTPListEntry::kLink;
            break;
        }
        entry.name.assign(line.name, static_cast<size_t>(line.nameLength));
        out.push_back(std::move(entry));
    });
    return true;
}

bool ParseFTPListingFiles(const std::string& reply, std::vector<FTPListFile>& out)
{
    ForEachListLine(reply, [&](const FTPListLine& line) {
        // UNIX lines say what they are; the others are files when they can be fetched and not
        // entered.
        const bool file = line.typeCharacter == '-' || (line.typeCharacter == 0 && line.mayBeFile && !line.mayBeFolder);
        if (!file)
            return;
        FTPListFile entry;
        entry.name.assign(line.name, static_cast<size_t>(line.nameLength));
        // Stays -1 for VMS files, whose size field is skipped and not read.
        entry.size = line.size;
        out.push_back(std::move(entry));
    });
    return true;
}
