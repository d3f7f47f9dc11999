#pragma once
// The review page's summary, without windows: what the page reads from the engine, the lines it
// shows, and where their columns stand. The FTP password never reaches it: only its length
// does, shown as that many "*".
//
// The summary is headings, each followed by its lines: a line of a single value (the install
// type, a local destination) at the indent, or a label and its value. Every value that has a
// label starts in one column past the widest label, so that the text reads as a table in any
// font and language; a value too long for the box wraps and goes on in that same column.
#include "records/ServerCaps.h"
#include "wizard/ShownText.h"

#include <cstddef>
#include <vector>
#include <wx/string.h>

namespace wizard {

struct ReviewChoices {
    bool remote = false;
    wxString ftpHost;
    int ftpPort = 21;
    wxString ftpUser;
    size_t ftpPasswordLength = 0;
    wxString ftpFolder;    // ends in "/"
    wxString localFolder;  // ends in the path separator
    wxString packageFolder;
    bool webServer = false;
    wxString httpURL;  // as the user entered it; any login in it is left out of the text
    ServerCaps caps;
};

enum class ReviewLineKind { Heading, Item, Field, Blank };

struct ReviewLine {
    ReviewLineKind kind = ReviewLineKind::Blank;
    wxString label;  // a heading's text, a field's label
    wxString value;  // an item's text, a field's value
};

// The summary's lines: install type, FTP settings or destination, and with the web server in
// use its address and what the probe found. Labels and yes/no words are translated.
std::vector<ReviewLine> ReviewSummaryLines(const ReviewChoices& choices);

// The lines as the box holds them: a heading alone, "\t" before an item, "\t" label "\t" value
// for a field, each line ended by "\n".
wxString ReviewSummaryText(const std::vector<ReviewLine>& lines);

// The two together.
wxString BuildReviewSummary(const ReviewChoices& choices);

// Where the box's two tab stops stand, in pixels from the left of the text: the indent of
// items and labels, and the column of the fields' values (past the widest label, with a gap).
struct ReviewColumns {
    int indent = 0;
    int value = 0;
};
ReviewColumns ReviewSummaryColumns(const std::vector<ReviewLine>& lines, const TextWidth& measure);

// The height of a box that shows whole lines only, in a room of that height: the most whole
// lines that fit (at least one), so that the last one shown is never cut.
int WholeLinesHeight(int room, int lineHeight);

// The install target in one line, without password: user@host:port/folder + package folder, or
// the local folder + package folder.
wxString ReviewTargetText(const ReviewChoices& choices);

}  // namespace wizard
