/*
 * Builds the notes page around one panel and settles in the constructor which of two forms it
 * takes. A package with installation notes gets a message and a button, and the click goes to the
 * engine's ShowIntroFile. Without a package, or without such notes, the engine's intro text fills
 * the inline control.
 */
#include "wizard/WizardPage_IntroFile.h"

#include "engine/Installer.h"
#include "package/Package.h"
#include "panels/Wizard_Panel_Intro_File.h"
#include "wizard/MyWizard.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

WizardPage_IntroFile::WizardPage_IntroFile(MyWizard* wizard) : CWizardPage(wizard, wizard::PageId::IntroFile)
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    panel = new Wizard_Panel_Intro_File(this, 10014);
    header = panel->header;
    column->Add(panel, 0, wxGROW | wxALL, 0);

    const CPackage* package = wizard->GetPackage();
    if (package && package->installationNotes) {
        panel->message->SetLabel(
            _("\n\nInstallation notes have been provided with this package.\n\nClicking the button below will allow "
              "the notes to be viewed\nand kept open as the installation proceeds.\n"));
        // In this form notesText is null from here on, so code that reaches it through GetPanel()
        // must test it first.
        panel->column->Detach(panel->notesText);
        panel->notesText->Destroy();
        panel->notesText = nullptr;
        panel->viewButton->Show();
    } else {
        panel->message->SetLabel(_("Please review the following installation instructions,\nthen click Next to continue."));
        panel->notesText->SetValue(wizard->GetEngine()->GetIntroFileText());
        panel->notesText->ShowPosition(0);
    }
    // Measured only now, because the label and the removed or shown controls change the panel's
    // size; the page's own sizer is then fitted around the result.
    panel->column->Layout();
    panel->column->Fit(panel);
    panel->column->SetSizeHints(panel);
    column->Fit(this);
    column->SetSizeHints(this);
    panel->viewButton->Bind(wxEVT_BUTTON, &WizardPage_IntroFile::OnViewClick, this);
}

void WizardPage_IntroFile::OnViewClick(wxCommandEvent& event)
{
    wizard->GetEngine()->ShowIntroFile();
    event.Skip();
}

wxWindow* WizardPage_IntroFile::InitialFocus() { return wizard->GetNextButton(); }
