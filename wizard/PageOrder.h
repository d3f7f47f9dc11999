#pragma once
// Which wizard page comes before and after which. The library asks a page for its neighbours
// many times (while fitting the page area, each time a page is shown, on every Back and Next),
// so the rules are pure functions over the run's state: they can be asked any number of times
// and change nothing. The pages turn the answers into page pointers (MyWizard::PageFor).
#include "records/ParameterRegistry.h"

namespace wizard {

// The ten pages in the wizard's order; None stands for "no page" (Back disabled, or Finish).
enum class PageId { Intro, License, IntroFile, LocalRemote, InstallLoc, FTPAccount, HTTP, Review, Actions, Done, None };

// Everything the rules read, taken from the engine, the package and the pages at the moment the
// library asks.
struct PageOrderState {
    InstallMode mode = InstallMode::Fresh;         // the install mode stored in the engine
    InstallMode introOption = InstallMode::Fresh;  // the option checked on the intro page now
    bool rowSelected = false;    // a recorded install is selected in the intro page's list
    bool hasLicence = false;     // L
    bool hasIntroFile = false;   // N: installation notes
    bool localOffered = false;   // O
    bool remote = true;          // R: the engine's remote-install flag
    bool needsWebServer = false; // W
    bool packageDone = false;    // S0
    bool loadersDone = false;    // S2
    bool scriptRun = false;      // S3
    bool previousSelected = false;  // P: set when the intro page was left with a row selected
    bool localChosen = false;    // "Install to this machine" is checked
};

PageId NextPageOf(PageId page, const PageOrderState& state);
PageId PrevPageOf(PageId page, const PageOrderState& state);

// The help page number of a page (1 to 10), or 0 for None.
int HelpPageNumber(PageId page);

// What leaving the intro page forward does to the run, decided before the library asks for the
// next page. oldMode is the mode stored in the engine before the page stores the new one.
struct IntroDeparture {
    bool loadSelectedTarget = false;  // restore the recorded install into the engine
    bool clearStepAndCheckFlags = false;  // and give the engine a new work folder
    bool resetAccount = false;        // FTP account, web address, HTTP login, local folder, port
    // Continuing a recorded install: what is in its folder is that install, so the account
    // check does not ask whether to overwrite it.
    bool allowOverwrite = false;
};
IntroDeparture DecideIntroDeparture(InstallMode option, bool rowSelected, bool choiceChanged, InstallMode oldMode);

}  // namespace wizard
