#pragma once
// A clickable link label: a static text that shows the hand cursor while the pointer is over
// it and, when clicked, takes its visited colours and opens its address (or, without one, its
// label) through the shell opener. Only web and mail addresses are opened (LinkTarget); any
// other text is ignored without a message. Registered with the run-time class information so
// a layout can create it by name; the wizard's own windows do not use it.
#include <string>
#include <wx/colour.h>
#include <wx/cursor.h>
#include <wx/stattext.h>
#include <wx/string.h>

class wxMouseEvent;

// What the link opens for a link text: the text as UTF-8 when it starts with "http://",
// "https://" or "mailto:" (any letter case) and holds no blank or control character, else "".
std::string LinkTarget(const wxString& text);

class wxHyperLink : public wxStaticText {
public:
    // The only constructor: no window yet (Create makes it), the URL empty, the cursor null and
    // the colours unset.
    wxHyperLink();
    bool Create(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = 0, const wxString& name = "hyperlink");

    void SetURL(const wxString& address) { url = address; }
    wxString GetURL() const { return url; }
    bool IsVisited() const { return visited; }
    void SetLinkCursor(const wxCursor& linkCursor) { cursor = linkCursor; }
    void SetColours(const wxColour& normalFg, const wxColour& normalBg, const wxColour& visitedFg,
                    const wxColour& visitedBg);

    // What a click does: visited, the visited colours, then the address opened.
    void Follow();

private:
    void OnEnter(wxMouseEvent& event);
    void OnLeave(wxMouseEvent& event);
    void OnClick(wxMouseEvent& event);

    wxString url;
    bool visited = false;
    wxCursor cursor;
    wxColour normalForeground;
    wxColour normalBackground;
    wxColour visitedForeground;
    wxColour visitedBackground;

    wxDECLARE_DYNAMIC_CLASS(wxHyperLink);
};
