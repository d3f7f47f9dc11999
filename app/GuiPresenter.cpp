/*
 * Turns a box into a modal wxMessageDialog and the dialog's return code back into an answer.
 * Present takes the style from StyleOf, shows the dialog, then gives the code and the same box to
 * AnswerOf, which accepts a code only when the box has that button. No state is kept between
 * boxes.
 */
#include "app/GuiPresenter.h"

#include "dialogs/OwnerWindow.h"
#include "platform/BoxText.h"

#include <wx/msgdlg.h>
#include <wx/window.h>

using dialogs::Answer;
using dialogs::Box;
using dialogs::Buttons;
using dialogs::Icon;

long CGuiPresenter::StyleOf(const Box& box)
{
    // The three switches each add their own flags: YesNo with default No and a Question icon gives
    // wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION.
    long style = 0;
    switch (box.buttons) {
    case Buttons::Ok: style = wxOK; break;
    case Buttons::OkCancel: style = wxOK | wxCANCEL; break;
    case Buttons::YesNo: style = wxYES_NO; break;
    case Buttons::YesNoCancel: style = wxYES_NO | wxCANCEL; break;
    }
    switch (box.defaultAnswer) {
    case Answer::Ok: style |= wxOK_DEFAULT; break;
    case Answer::Yes: style |= wxYES_DEFAULT; break;
    case Answer::No: style |= wxNO_DEFAULT; break;
    case Answer::Cancel: style |= wxCANCEL_DEFAULT; break;
    }
    switch (box.icon) {
    case Icon::Information: style |= wxICON_INFORMATION; break;
    case Icon::Exclamation: style |= wxICON_EXCLAMATION; break;
    case Icon::Error: style |= wxICON_ERROR; break;
    case Icon::Question: style |= wxICON_QUESTION; break;
    }
    if (box.centred)
        style |= wxCENTRE;
    return style;
}

Answer CGuiPresenter::AnswerOf(const Box& box, int returnCode)
{
    const bool hasCancel = box.buttons == Buttons::OkCancel || box.buttons == Buttons::YesNoCancel;
    const bool hasYesNo = box.buttons == Buttons::YesNo || box.buttons == Buttons::YesNoCancel;
    // A code for a button the box lacks breaks out to the fallback below, so callers get only
    // answers they offered.
    switch (returnCode) {
    case wxID_OK:
        if (!hasYesNo)
            return Answer::Ok;
        break;
    case wxID_YES:
        if (hasYesNo)
            return Answer::Yes;
        break;
    case wxID_NO:
        if (hasYesNo)
            return Answer::No;
        break;
    case wxID_CANCEL:
        if (hasCancel)
            return Answer::Cancel;
        break;
    default: break;
    }
    // A YesNo box that returns wxID_CANCEL arrives here with hasCancel false and answers No.
    if (hasCancel)
        return Answer::Cancel;
    return hasYesNo ? Answer::No : Answer::Ok;
}

Answer CGuiPresenter::Present(const Box& box)
{
    // The label wraps only where a line may break: a long name or path is broken first, so the
    // box stays on the screen.
    wxMessageDialog dialog(dialogs::OwnerWindow(), dialogs::BreakLongRuns(box.text), box.caption, StyleOf(box));
    return AnswerOf(box, dialog.ShowModal());
}
