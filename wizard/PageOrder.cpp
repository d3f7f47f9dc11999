#include "wizard/PageOrder.h"

namespace wizard {

namespace {

// The page before the local folder and FTP account pages.
PageId PrevOfTargetPage(const PageOrderState& s)
{
    // A continued, configured or recorded install skips the licence, notes and type pages.
    if (s.mode != InstallMode::Fresh || s.previousSelected)
        return PageId::Intro;
    if (s.localOffered)
        return PageId::LocalRemote;
    return PrevPageOf(PageId::LocalRemote, s);
}

}  // namespace

PageId NextPageOf(PageId page, const PageOrderState& s)
{
    switch (page) {
    case PageId::Intro:
        switch (s.introOption) {
        case InstallMode::Configure: return s.remote ? PageId::FTPAccount : PageId::Done;
        case InstallMode::Continue:
            if (!(s.packageDone && s.loadersDone))
                return s.remote ? PageId::FTPAccount : PageId::InstallLoc;
            if (s.scriptRun)
                return PageId::Done;
            // The web-server page's own next page is the done page for such an install.
            return s.needsWebServer ? PageId::HTTP : PageId::Done;
        default:
            if (s.rowSelected)
                return s.remote ? PageId::FTPAccount : PageId::InstallLoc;
            if (s.hasLicence)
                return PageId::License;
            if (s.hasIntroFile)
                return PageId::IntroFile;
            return s.localOffered ? PageId::LocalRemote : PageId::FTPAccount;
        }
    case PageId::License:
        if (s.hasIntroFile)
            return PageId::IntroFile;
        return s.localOffered ? PageId::LocalRemote : PageId::FTPAccount;
    case PageId::IntroFile: return s.localOffered ? PageId::LocalRemote : PageId::FTPAccount;
    case PageId::LocalRemote: return s.localChosen ? PageId::InstallLoc : PageId::FTPAccount;
    case PageId::InstallLoc: return s.needsWebServer ? PageId::HTTP : NextPageOf(PageId::HTTP, s);
    case PageId::FTPAccount:
        if (s.mode == InstallMode::Configure)
            return PageId::Done;
        return s.needsWebServer ? PageId::HTTP : NextPageOf(PageId::HTTP, s);
    case PageId::HTTP: return s.mode == InstallMode::Continue && s.packageDone && s.loadersDone ? PageId::Done : PageId::Review;
    case PageId::Review: return PageId::Actions;
    case PageId::Actions: return PageId::Done;
    case PageId::Done:
    case PageId::None: return PageId::None;
    }
    return PageId::None;
}

PageId PrevPageOf(PageId page, const PageOrderState& s)
{
    switch (page) {
    case PageId::Intro: return PageId::None;
    case PageId::License: return PageId::Intro;
    case PageId::IntroFile: return s.hasLicence ? PageId::License : PageId::Intro;
    case PageId::LocalRemote:
        if (s.hasIntroFile)
            return PageId::IntroFile;
        return s.hasLicence ? PageId::License : PageId::Intro;
    case PageId::InstallLoc:
    case PageId::FTPAccount: return PrevOfTargetPage(s);
    case PageId::HTTP:
        if (s.mode == InstallMode::Continue)
            return PageId::Intro;
        return s.remote ? PageId::FTPAccount : PageId::InstallLoc;
    case PageId::Review:
    case PageId::Actions: return s.needsWebServer ? PageId::HTTP : PrevPageOf(PageId::HTTP, s);
    case PageId::Done: return PageId::Actions;
    case PageId::None: return PageId::None;
    }
    return PageId::None;
}

int HelpPageNumber(PageId page) { return page == PageId::None ? 0 : static_cast<int>(page) + 1; }

IntroDeparture DecideIntroDeparture(InstallMode option, bool rowSelected, bool choiceChanged, InstallMode oldMode)
{
    IntroDeparture d;
    // A choice already acted on is not loaded again when the page is left a second time.
    d.loadSelectedTarget = rowSelected && choiceChanged;
    // A fresh install starts with no steps done, even over the folders of a recorded install.
    d.clearStepAndCheckFlags = option == InstallMode::Fresh && choiceChanged;
    // Back to a fresh install after another mode: the loaded account goes, unless a recorded
    // install is selected, whose folders and account the fresh install keeps.
    d.resetAccount = option == InstallMode::Fresh && oldMode != InstallMode::Fresh && !rowSelected;
    d.allowOverwrite = option == InstallMode::Continue && d.loadSelectedTarget;
    return d;
}

}  // namespace wizard
