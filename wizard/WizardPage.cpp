#include "wizard/WizardPage.h"

#include "panels/Wizard_Intro_Panel.h"
#include "wizard/MyWizard.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

CWizardPage::CWizardPage(MyWizard* owner, wizard::PageId id) : wizard(owner), pageId(id)
{
    wxWizardPage::Create(owner, wxNullBitmap);
    Bind(wxEVT_WIZARD_PAGE_CHANGED, &CWizardPage::OnPageChanged, this);
    Bind(wxEVT_WIZARD_PAGE_CHANGING, &CWizardPage::OnPageChanging, this);
    Bind(wxEVT_WIZARD_PAGE_SHOWN, &CWizardPage::OnPageShown, this);
}

wxWizardPage* CWizardPage::GetPrev() const
{
    return wizard->PageFor(wizard::PrevPageOf(pageId, wizard->OrderState()));
}

wxWizardPage* CWizardPage::GetNext() const
{
    return wizard->PageFor(wizard::NextPageOf(pageId, wizard->OrderState()));
}

wxSizer* CWizardPage::CreateHeaderLayout(int headerId, const wxString& title, const wxString& subtitle)
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    header = Wizard_Intro_Panel::AddToPage(this, column, headerId);
    header->SetTitles(title, subtitle);
    return column;
}

wxWindow* CWizardPage::InitialFocus()
{
    if (wxWindow* field = FirstFocusableChild(this))
        return field;
    return wizard->GetNextButton();
}

void CWizardPage::OnPageChanged(wxWizardEvent& event)
{
    OnShown(event.GetDirection());
    event.Skip();
}

void CWizardPage::OnPageShown(wxWizardEvent& event)
{
    // Sent once the library has shown the page and given the page itself the focus, which the
    // page hands to its first field (on the last page a box that Enter would tick, not Finish):
    // the page's own choice comes after that, and is kept until it has arrived.
    wizard->GiveFocus(InitialFocus());
    event.Skip();
}

void CWizardPage::OnPageChanging(wxWizardEvent& event)
{
    if (!MayLeave(event.GetDirection())) {
        event.Veto();
        return;
    }
    OnLeaving(event.GetDirection());
    event.Skip();
}

wxWindow* FirstFocusableChild(wxWindow* parent)
{
    for (wxWindow* child : parent->GetChildren()) {
        if (!child->IsShown() || !child->IsEnabled())
            continue;
        // Labels, lines and the header strip's texts take no focus.
        if (child->AcceptsFocus() && !wxDynamicCast(child, wxStaticText))
            return child;
        if (wxWindow* inner = FirstFocusableChild(child))
            return inner;
    }
    return nullptr;
}
