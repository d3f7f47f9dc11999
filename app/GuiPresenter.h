#pragma once
// Shows the dialog seam's boxes as message dialogs on the window thread. The application
// registers one for the whole run; the seam hands boxes asked from workers to the window
// thread before they reach it.
#include "platform/DialogSeam.h"

class wxWindow;

class CGuiPresenter : public dialogs::Presenter {
public:
    dialogs::Answer Present(const dialogs::Box& box) override;

    // The message dialog's style for a box: buttons, default button, icon and centring.
    static long StyleOf(const dialogs::Box& box);
    // The answer for the dialog's return code; a box closed without one of its buttons
    // answers the way that changes nothing: Cancel, else No, else OK.
    static dialogs::Answer AnswerOf(const dialogs::Box& box, int returnCode);
};
