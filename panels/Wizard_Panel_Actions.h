#pragma once
// Layout of the progress page: its header strip, the grid of the task, the file, the speed and
// the times, and the current-file and overall rows with their gauges. The page writes them.
#include <wx/panel.h>

class Wizard_Intro_Panel;
class wxGauge;
class wxStaticText;

class Wizard_Panel_Actions : public wxPanel {
public:
    static constexpr int kGaugeRange = 1000;

    Wizard_Panel_Actions() = default;
    Wizard_Panel_Actions(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                         const wxSize& size = wxSize(100, 80), long style = wxTAB_TRAVERSAL | wxNO_BORDER);
    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style);
    void CreateControls();

    Wizard_Intro_Panel* header = nullptr;
    wxStaticText* taskLabel = nullptr;
    wxStaticText* taskText = nullptr;
    wxStaticText* fileLabel = nullptr;
    wxStaticText* fileText = nullptr;
    wxStaticText* speedLabel = nullptr;
    wxStaticText* speedText = nullptr;
    wxStaticText* elapsedLabel = nullptr;
    wxStaticText* elapsedText = nullptr;
    wxStaticText* remainingLabel = nullptr;
    wxStaticText* remainingText = nullptr;
    wxStaticText* currentFileLabel = nullptr;
    wxStaticText* currentFileFigures = nullptr;
    wxGauge* fileGauge = nullptr;
    wxStaticText* overallLabel = nullptr;
    wxStaticText* overallFigures = nullptr;
    wxGauge* overallGauge = nullptr;
};
