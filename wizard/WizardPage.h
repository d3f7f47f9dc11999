#pragma once
// What the nine pages after the intro page share: their place in the page order, the wizard
// they belong to, their header strip, and the focus they take when they appear (so that a
// person can go through the wizard with the keyboard alone).
#include "wizard/PageOrder.h"

#include <wx/string.h>
#include <wx/wizard.h>

class MyWizard;
class Wizard_Intro_Panel;
class wxSizer;

class CWizardPage : public wxWizardPageSimple {
public:
    CWizardPage(MyWizard* wizard, wizard::PageId id);

    wxWizardPage* GetPrev() const override;
    wxWizardPage* GetNext() const override;

    wizard::PageId GetPageId() const { return pageId; }
    MyWizard* GetWizard() const { return wizard; }
    // Null on a page without a strip.
    Wizard_Intro_Panel* GetHeader() const { return header; }

protected:
    // Builds the page's vertical sizer with a header strip (identifier headerId) and a
    // separator line at its top; the page adds its fields below. Returns the sizer.
    wxSizer* CreateHeaderLayout(int headerId, const wxString& title, const wxString& subtitle);
    // The window that gets the focus when the page appears: its first field, else Next.
    virtual wxWindow* InitialFocus();
    // Called on every showing, before the page is on the screen and before its focus is given;
    // forward tells the direction.
    virtual void OnShown(bool /*forward*/) {}
    // Called when the page is left, before the next page is shown; forward tells the direction.
    virtual void OnLeaving(bool /*forward*/) {}
    // Asked before the page is left; false keeps the page (the move is vetoed).
    virtual bool MayLeave(bool /*forward*/) { return true; }

    MyWizard* wizard;
    Wizard_Intro_Panel* header = nullptr;

private:
    void OnPageChanged(wxWizardEvent& event);
    void OnPageShown(wxWizardEvent& event);
    void OnPageChanging(wxWizardEvent& event);

    wizard::PageId pageId;
};

// The first window below parent, in tab order, that can take the focus; null when none.
wxWindow* FirstFocusableChild(wxWindow* parent);
