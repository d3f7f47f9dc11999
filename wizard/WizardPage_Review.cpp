/*
 * Shows the engine's current settings as a summary and guards the step into the installation. Each
 * showing reads the choices afresh, turns them into lines and lays these out with tab stops and
 * hanging indents measured in the control's own font. Next reads "Install" while the page is up.
 * Going forward first needs the engine's lock on the target; when that fails, a message names the
 * target and the page stays.
 */
#include "wizard/WizardPage_Review.h"

#include "engine/Installer.h"
#include "panels/Wizard_Panel_Review.h"
#include "platform/DialogSeam.h"
#include "platform/Utf8.h"
#include "wizard/MyWizard.h"

#include <cmath>
#include <wx/button.h>
#include <wx/gdicmn.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

namespace {

// Tab stops and indents of a text control are given in tenths of a millimetre, which wxGTK
// turns into pixels by the display's width in both; the smallest number that gives at least
// pixels.
int TenthsOfMillimetre(int pixels)
{
    // Example: 1920 pixels over 508 mm give about 0.378 pixels per tenth, so 100 pixels become
    // 264.6, rounded up to 265, plus one: 266. When the display reports no size, 96 pixels per
    // inch (254 tenths) is assumed.
    const wxSize size = wxGetDisplaySize();
    const wxSize mm = wxGetDisplaySizeMM();
    const double perTenth = mm.x > 0 && size.x > 0 ? double(size.x) / mm.x / 10 : 96 / 254.0;
    return static_cast<int>(std::ceil(pixels / perTenth)) + 1;
}

}  // namespace

WizardPage_Review::WizardPage_Review(MyWizard* wizard) : CWizardPage(wizard, wizard::PageId::Review)
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    SetSizer(column);
    panel = new Wizard_Panel_Review(this, 10050, wxDefaultPosition, wxSize(100, 80), wxTAB_TRAVERSAL | wxNO_BORDER);
    header = panel->header;
    column->Add(panel, 1, wxGROW | wxALL, 0);
    column->Fit(this);
    panel->summaryBox->Bind(wxEVT_SIZE, [this](wxSizeEvent&) { PlaceSummary(); });
}

wizard::ReviewChoices WizardPage_Review::ReadChoices() const
{
    const CInstaller* engine = wizard->GetEngine();
    wizard::ReviewChoices c;
    c.remote = engine->IsRemoteInstall();
    c.ftpHost = engine->GetFTPHost();
    c.ftpPort = engine->GetFTPPort();
    c.ftpUser = engine->GetFTPUser();
    // Only the password's length goes into the choices, so the summary code never receives its
    // text.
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
    ShowSummary(wizard::ReviewSummaryLines(ReadChoices()));
}

void WizardPage_Review::ShowSummary(const std::vector<wizard::ReviewLine>& lines)
{
    wxTextCtrl* text = panel->summary;
    text->SetValue(wizard::ReviewSummaryText(lines));
    const wizard::ReviewColumns columns =
        wizard::ReviewSummaryColumns(lines, [text](const wxString& s) { return text->GetTextExtent(s).x; });
    wxTextAttr stops;
    wxArrayInt tabs;
    tabs.Add(TenthsOfMillimetre(columns.indent));
    tabs.Add(TenthsOfMillimetre(columns.value));
    stops.SetTabs(tabs);
    // Styles apply to a range of existing text, so this has to follow SetValue.
    text->SetStyle(0, text->GetLastPosition(), stops);
    // A line too long for the box goes on under its own value, not under the labels.
    long start = 0;
    for (const wizard::ReviewLine& line : lines) {
        // Rendering the line alone gives its length; the 1 taken off is its line break, which the
        // step of start adds back. A rendered length of 20 styles 19 characters and moves start by
        // 20. The offsets hold only while the full text is these single texts joined in order.
        const long length = static_cast<long>(wizard::ReviewSummaryText({line}).length()) - 1;
        const int column = line.kind == wizard::ReviewLineKind::Field  ? columns.value
                           : line.kind == wizard::ReviewLineKind::Item ? columns.indent
                                                                       : 0;
        if (length > 0 && column > 0) {
            wxTextAttr hanging;
            // The first number indents the line's start, the second only its wrapped continuation.
            hanging.SetLeftIndent(0, TenthsOfMillimetre(column));
            text->SetStyle(start, start + length, hanging);
        }
        start += length + 1;
    }
    text->ShowPosition(0);
}

void WizardPage_Review::PlaceSummary()
{
    const wxSize room = panel->summaryBox->GetClientSize();
    panel->summary->SetSize(0, 0, room.x, wizard::WholeLinesHeight(room.y, panel->summary->GetCharHeight()));
}

void WizardPage_Review::OnLeaving(bool forward)
{
    // Going forward, this page leaves the "Install" label as it is.
    if (!forward)
        wizard->GetNextButton()->SetLabel(_("&Next >"));
}

bool WizardPage_Review::MayLeave(bool forward)
{
    CInstaller* engine = wizard->GetEngine();
    // The direction is tested first, so going back never tries to take the lock.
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
