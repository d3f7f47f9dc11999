#pragma once
// How the user who sends an error report can be reached: what the contact details dialog
// collects and the error report carries beside the run log. Any field may be empty.
#include <wx/string.h>

struct ContactDetails {
    wxString name;
    wxString email;
    wxString telephone;
};

// The details as they are sent: each field without the blanks and control characters typed
// around it (a field of nothing else becomes empty); inner ones stay.
ContactDetails TrimmedContactDetails(const ContactDetails& typed);
