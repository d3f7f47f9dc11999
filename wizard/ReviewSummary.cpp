/*
 * Builds the review page's summary in two stages: the choices become typed lines, and those lines
 * become either the box's text or the tab positions that align it. Text and columns must come from
 * the same lines, because the value column is measured from the labels that the text contains.
 * Further helpers give the box a height of whole lines and put the install target on one line.
 * Nothing here changes the choices it is given.
 */
#include "wizard/ReviewSummary.h"

#include "platform/UrlText.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <wx/intl.h>

namespace wizard {

namespace {

// A label of the message catalogue without the tabs and line ends that place it.
wxString Bare(const wxString& key)
{
    // The catalogue keys keep their tabs and line ends because they are the lookup keys; only the
    // translated result is trimmed, as the layout now comes from the line kinds. "\tHost:\t\t"
    // becomes "Host:".
    wxString text = key;
    text.Trim(true).Trim(false);
    return text;
}

ReviewLine Heading(const wxString& key) { return ReviewLine{ReviewLineKind::Heading, Bare(key), wxString()}; }
ReviewLine Item(const wxString& value) { return ReviewLine{ReviewLineKind::Item, wxString(), value}; }
ReviewLine Field(const wxString& key, const wxString& value)
{
    return ReviewLine{ReviewLineKind::Field, Bare(key), value};
}
ReviewLine Blank() { return ReviewLine{}; }

}  // namespace

std::vector<ReviewLine> ReviewSummaryLines(const ReviewChoices& c)
{
    std::vector<ReviewLine> lines;
    // Each block ends in a blank line except the loaders' block, which closes the summary when a
    // web server is in use.
    lines.push_back(Heading(_("Installation type:\n")));
    lines.push_back(Item(c.remote ? _("Remote install") : _("Local install")));
    lines.push_back(Blank());
    if (c.remote) {
        lines.push_back(Heading(_("FTP settings:\n")));
        lines.push_back(Field(_("\tHost:\t\t"), c.ftpHost + ":" + wxString::Format("%d", c.ftpPort)));
        lines.push_back(Field(_("\tUser:\t\t"), c.ftpUser));
        // Builds a string of that many asterisks; a length of 0 gives an empty value.
        lines.push_back(Field(_("\tPassword:\t"), wxString('*', c.ftpPasswordLength)));
        lines.push_back(Field(_("\tDirectory:\t\t"), c.ftpFolder + c.packageFolder));
        lines.push_back(Blank());
        lines.push_back(Heading(_("FTP Server Attributes:\n")));
        lines.push_back(Field(_("\tSet Permissions:\t"), c.caps.chmodWorks ? _("yes") : _("no")));
        lines.push_back(Blank());
    } else {
        lines.push_back(Heading(_("Destination Location:\n")));
        lines.push_back(Item(c.localFolder + c.packageFolder));
        lines.push_back(Blank());
    }
    // Independent of the install type: a local install that uses a web server gets these blocks
    // too.
    if (c.webServer) {
        lines.push_back(Heading(_("HTTP Settings:\n")));
        // The login is cut out on the UTF-8 form of the address, hence the conversion there and
        // back.
        lines.push_back(Field(_("\tDirectory URL:\t"), FromUtf8(urltext::WithoutLogin(ToUtf8(c.httpURL)))));
        lines.push_back(Blank());
        lines.push_back(Heading(_("Web Server Attributes:\n")));
        lines.push_back(Field(_("\tServer Software:\t"), FromUtf8(c.caps.serverSoftware)));
        lines.push_back(Blank());
        lines.push_back(Heading(_("Server PHP Attributes:\n")));
        lines.push_back(Field(_("\tPHP Version:\t"), wxString::Format("%i.%i.%i", int(c.caps.phpMajor),
                                                                      int(c.caps.phpMinor), int(c.caps.phpRelease))));
        lines.push_back(Field(_("\tExt Folder:\t"), FromUtf8(c.caps.extensionDir)));
        // One catalogue text holds the loaders' own line and the label of their version.
        const wxString loaders = _("\tVelmora Loaders\n\tInstalled:\t\t");
        // The part before the line end becomes an item of its own and the rest, such as
        // "Installed:", labels the version. If a translation has no line end, the whole text
        // becomes the item and the version's label is empty.
        const int end = loaders.Find('\n');
        lines.push_back(Item(Bare(end == wxNOT_FOUND ? loaders : loaders.Left(end))));
        const wxString installed = end == wxNOT_FOUND ? wxString() : loaders.Mid(end + 1);
        if (c.caps.loadersPresent) {
            lines.push_back(
                Field(installed, wxString::Format("%i.%i", int(c.caps.loaderMajor), int(c.caps.loaderMinor))));
            // Present but not loaded by the server's PHP set-up: the loader is loaded at run time.
            lines.push_back(Field(_("\tRun-time Loading:\t"), c.caps.loadersLoaded ? _("no") : _("yes")));
        } else {
            lines.push_back(Field(installed, _("no")));
        }
    }
    return lines;
}

// The tabs written here line up only if the box has its two stops where ReviewSummaryColumns puts
// them: the first for items and labels, the second for values. A blank line adds just its line
// end.
wxString ReviewSummaryText(const std::vector<ReviewLine>& lines)
{
    wxString text;
    for (const ReviewLine& line : lines) {
        switch (line.kind) {
        case ReviewLineKind::Heading:
            text << line.label;
            break;
        case ReviewLineKind::Item:
            text << "\t" << line.value;
            break;
        case ReviewLineKind::Field:
            text << "\t" << line.label << "\t" << line.value;
            break;
        case ReviewLineKind::Blank:
            break;
        }
        text << "\n";
    }
    return text;
}

wxString BuildReviewSummary(const ReviewChoices& choices) { return ReviewSummaryText(ReviewSummaryLines(choices)); }

ReviewColumns ReviewSummaryColumns(const std::vector<ReviewLine>& lines, const TextWidth& measure)
{
    ReviewColumns columns;
    // The indent of a tab of eight blanks, as the summary was always drawn.
    columns.indent = measure("        ");
    // Only field labels count, as headings and items have no value beside them. With an indent of
    // 40 pixels, a widest label of 120 and a gap of 20, values start at 180; without fields they
    // start at 60.
    int widest = 0;
    for (const ReviewLine& line : lines)
        if (line.kind == ReviewLineKind::Field)
            widest = std::max(widest, measure(line.label));
    columns.value = columns.indent + widest + measure("    ");
    return columns;
}

int WholeLinesHeight(int room, int lineHeight)
{
    // Without a usable line height the room is returned as it is, which also avoids dividing by
    // zero.
    if (lineHeight <= 0)
        return room;
    // A room of 100 with lines of 18 gives 5 lines, so 90. A room of 10 still gives 18, which is
    // more than the room, so the caller must allow for that.
    return std::max(1, room / lineHeight) * lineHeight;
}

wxString ReviewTargetText(const ReviewChoices& c)
{
    // The "/" after the port is added here, while the folder has to bring its own closing
    // separator before the package folder.
    if (c.remote)
        return wxString::Format("%s@%s:%i/%s%s", c.ftpUser, c.ftpHost, c.ftpPort, c.ftpFolder, c.packageFolder);
    return c.localFolder + c.packageFolder;
}

}  // namespace wizard
