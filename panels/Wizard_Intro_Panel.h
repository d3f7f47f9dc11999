#pragma once
// The header strip at the top of the wizard's pages: a white band with a bold title, a
// subtitle and the package's header picture. Every page's layout puts one first in its sizer
// and sets its texts; the picture comes from the package of the window the strip lives in.
#include <wx/bitmap.h>
#include <wx/panel.h>
#include <wx/string.h>

class CPackage;
class wxSizer;
class wxStaticText;

// Implemented by the window that holds the pages (the wizard): the package whose pictures
// the strips and side pictures show.
class CPackagePictureSource {
public:
    virtual ~CPackagePictureSource() = default;
    virtual const CPackage* GetPicturePackage() const = 0;
};

class Wizard_Intro_Panel : public wxPanel {
public:
    Wizard_Intro_Panel() = default;
    Wizard_Intro_Panel(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                       const wxSize& size = wxSize(100, 80), long style = wxNO_BORDER | wxTAB_TRAVERSAL);
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxSize(100, 80), long style = wxNO_BORDER | wxTAB_TRAVERSAL);
    void CreateControls();

    // The top of a page layout: a strip made with id, and the line under it, added to column.
    static Wizard_Intro_Panel* AddToPage(wxWindow* page, wxSizer* column, wxWindowID id);

    // Texts already translated.
    void SetTitles(const wxString& title, const wxString& subtitle);
    wxString GetTitleText() const;
    wxString GetSubtitleText() const;

    // "res/motif2.png": the package's picture 2 when it supplies one; else the null bitmap.
    wxBitmap GetBitmapResource(const wxString& name);

    // The strip holds no field: Tab passes it by.
    bool AcceptsFocus() const override { return false; }
    bool AcceptsFocusFromKeyboard() const override { return false; }

private:
    wxStaticText* title = nullptr;
    wxStaticText* subtitle = nullptr;
};
