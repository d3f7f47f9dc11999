#pragma once
// The first page: the package's side picture and welcome, and, when earlier installs of this
// product were recorded, the choice between a fresh install, continuing one and configuring
// one, picked from the list of recorded installs. Leaving it stores the choice as the install
// mode; leaving it forward with a row newly chosen loads that install into the engine.
#include "wizard/IntroRules.h"

#include <array>
#include <map>
#include <wx/string.h>
#include <wx/wizard.h>
#include "records/ParameterRegistry.h"

class MyWizard;
class wxBoxSizer;
class wxListCtrl;
class wxListEvent;
class wxMouseEvent;
class wxPanel;
class wxRadioButton;
class wxStaticText;
class wxCommandEvent;

class WizardPage_Intro : public wxWizardPage {
public:
    explicit WizardPage_Intro(MyWizard* wizard);
    bool Create(MyWizard* wizard);
    void CreateControls();

    wxWizardPage* GetPrev() const override;
    wxWizardPage* GetNext() const override;

    // Fresh, continue or configure; a removed option counts as not checked.
    InstallMode GetSelectedOption() const;
    // The last selected row of the list, or -1.
    long GetSelectedRow() const;
    void SelectRow(long row);
    bool PreviousInstallsHidden() const { return previousInstallsHidden; }

    wxListCtrl* GetList() const { return list; }
    wxRadioButton* GetFreshOption() const { return freshOption; }
    wxRadioButton* GetConfigureOption() const { return configureOption; }
    wxRadioButton* GetContinueOption() const { return continueOption; }
    wxString GetTitleText() const;
    wxString GetWelcomeText() const;
    // The whole folder of a row (the list may show it shortened in the middle).
    wxString GetRowFolder(long row) const;

private:
    bool FillPreviousInstalls();
    void UpdateControls();
    // The columns fitted to the list's width (FitListColumns).
    void FitColumns();
    // Each row's texts, shortened in the middle to their column's width where they are wider.
    void ShowRowTexts();
    void OnListMotion(wxMouseEvent& event);
    // Asks whether to forget the selected row's recorded install; true for Yes.
    bool AskForget(long row);
    void RemoveOption(wxRadioButton*& option);
    void Relayout();
    wizard::RecordedSteps StepsOfRow(long row) const;
    wxString TargetOfRow(long row) const;

    void OnPageChanged(wxWizardEvent& event);
    void OnPageShown(wxWizardEvent& event);
    void OnBeforePageChanged(wxWizardEvent& event);
    void OnPageChanging(wxWizardEvent& event);
    void OnChoiceChanged(wxCommandEvent& event);
    void OnListKeyDown(wxListEvent& event);

    std::map<int, wxString> rowTargets;  // row data -> TargetId
    // row data -> the row's whole texts, by column
    std::map<int, std::array<wxString, wizard::kListColumns>> rowTexts;
    // What each column needs for its heading and for its widest text.
    std::array<int, wizard::kListColumns> headingWidths{};
    std::array<int, wizard::kListColumns> textWidths{};
    long tipRow = -1;                    // the row whose folder the tooltip shows
    bool previousInstallsHidden = false;
    bool choiceChanged = true;
    bool settled = false;  // the previous-install part was decided on the first showing

    wxPanel* panel = nullptr;
    wxBoxSizer* panelSizer = nullptr;
    wxStaticText* title = nullptr;
    wxStaticText* welcome = nullptr;
    wxBoxSizer* optionsSizer = nullptr;
    wxRadioButton* freshOption = nullptr;
    wxRadioButton* configureOption = nullptr;
    wxRadioButton* continueOption = nullptr;
    wxBoxSizer* previousSizer = nullptr;
    wxStaticText* listLabel = nullptr;
    wxListCtrl* list = nullptr;
    MyWizard* wizard = nullptr;
};
