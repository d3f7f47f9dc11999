#pragma once
// The review page: what the installer is about to do, before the user presses Install. Each
// time it appears it rebuilds the summary from the engine (ReviewSummaryLines), with the
// values in one column, and relabels Next "Install"; going back restores the ordinary label.
// Its place in the page order is the page-order rule of its identifier.
#include "wizard/ReviewSummary.h"
#include "wizard/WizardPage.h"

#include <vector>

class Wizard_Panel_Review;

class WizardPage_Review : public CWizardPage {
public:
    explicit WizardPage_Review(MyWizard* wizard);

    Wizard_Panel_Review* GetPanel() const { return panel; }
    // What the summary is built from, as the engine holds it now.
    wizard::ReviewChoices ReadChoices() const;

protected:
    void OnShown(bool forward) override;
    void OnLeaving(bool forward) override;
    // Install takes the target's lock first: another running driver that installs into the
    // same place keeps this one on the page, with a box that says so.
    bool MayLeave(bool forward) override;
    // Install, so that Enter starts the installation; the summary stays reachable by Tab.
    wxWindow* InitialFocus() override;

private:
    // The summary's text, its tab stops at the columns, and each line's wrapped part going on
    // in its own column.
    void ShowSummary(const std::vector<wizard::ReviewLine>& lines);
    // The summary sized to the whole lines its box holds.
    void PlaceSummary();

    Wizard_Panel_Review* panel = nullptr;
};
