#pragma once
// The application object: the whole run happens inside OnInit, which always reports failure
// so the library's own main loop never runs; every event is handled in a modal loop.
#include <wx/app.h>

class wxLocale;

class InstallerApp : public wxApp {
public:
    ~InstallerApp() override;
    bool OnInit() override;
    int OnExit() override;

private:
    wxLocale* m_locale = nullptr;
};
