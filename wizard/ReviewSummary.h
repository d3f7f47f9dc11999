#pragma once
// The review page's summary, without windows: what the page reads from the engine, and the
// text it shows. The FTP password never reaches it: only its length does, shown as that many
// "*".
#include "records/ServerCaps.h"

#include <cstddef>
#include <wx/string.h>

namespace wizard {

struct ReviewChoices {
    bool remote = false;
    wxString ftpHost;
    int ftpPort = 21;
    wxString ftpUser;
    size_t ftpPasswordLength = 0;
    wxString ftpFolder;    // ends in "/"
    wxString localFolder;  // ends in the path separator
    wxString packageFolder;
    bool webServer = false;
    wxString httpURL;  // as the user entered it; any login in it is left out of the text
    ServerCaps caps;
};

// The summary: install type, FTP settings or destination, and with the web server in use its
// address and what the probe found. Labels and yes/no words are translated, separators not.
wxString BuildReviewSummary(const ReviewChoices& choices);

// The install target in one line, without password: user@host:port/folder + package folder, or
// the local folder + package folder.
wxString ReviewTargetText(const ReviewChoices& choices);

}  // namespace wizard
