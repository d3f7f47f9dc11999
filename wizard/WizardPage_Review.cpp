#include "wizard/WizardPage_Review.h"

#include "engine/Installer.h"
#include "panels/Wizard_Panel_Review.h"
#include "platform/DialogSeam.h"
#include "platform/Utf8.h"
#include "wizard/MyWizard.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

WizardPage_Review::WizardPage_Review(MyWizard* wizard) : CWizardPage(wizard, wizard::PageId::Review)
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    panel = new Wizard_Panel_Review(this, 10050, wxDefaultPosition, wxSize(100, 80), wxTAB_TRAVERSAL | wxNO_BORDER);
    header = panel->header;
    column->Add(panel, 1, wxGROW | wxALL, 0);
    column->Fit(this);
}

wizard::ReviewChoices WizardPage_Review::ReadChoices() const
{
    const CInstaller* engine = wizard->GetEngine();
    wizard::ReviewChoices c;
    c.remote = engine->IsRemoteInstall();
    c.ftpHost = engine->GetFTPHost();
    c.ftpPort = engine->GetFTPPort();
    c.ftpUser = engine->GetFTPUser();
    c.ftpPasswordLength = engine->GetFTPPassword().length();
    c.ftpFolder = ShownName(engine->GetFTPFolder());
    c.localFolder = engine->GetLocalFolder();
    c.packageFolder = engine->GetTargetSnapshot().packageFolder;
    c.webServer = engine->IsHTTPEnabled();
    c.httpURL = engine->GetHTTPURL();
    c.caps = engine->GetServerCaps();
    return c;
}

void WizardPage_Review::OnShown(bool)
{
    wizard->GetNextButton()->SetLabel(_("Install"));
    panel->summary->SetValue(wizard::BuildReviewSummary(ReadChoices()));
}

void WizardPage_Review::OnLeaving(bool forward)
{
    if (!forward)
        wizard->GetNextButton()->SetLabel(_("&Next >"));
}

bool WizardPage_Review::MayLeave(bool forward)
{
    CInstaller* engine = wizard->GetEngine();
    if (!forward || engine->LockTarget())
        return true;
    engine->Log("Another run is installing into this target.\n");
    dialogs::Tell(engine->GetDialogTitle(),
                  wxString::Format(_("Another copy of this installer is installing into the same place:\n%s\n\n"),
                                   wizard::ReviewTargetText(ReadChoices())) +
                      _("Please wait until it has finished, then click Install again."),
                  dialogs::Icon::Exclamation);
    return false;
}

wxWindow* WizardPage_Review::InitialFocus() { return wizard->GetNextButton(); }
