#include "wizard/ReviewSummary.h"

#include "platform/UrlText.h"
#include "platform/Utf8.h"

#include <wx/intl.h>

namespace wizard {

wxString BuildReviewSummary(const ReviewChoices& c)
{
    wxString text;
    text << _("Installation type:\n") << "\t" << (c.remote ? _("Remote install") : _("Local install")) << "\n\n";
    if (c.remote) {
        text << _("FTP settings:\n");
        text << _("\tHost:\t\t") << c.ftpHost << ":" << wxString::Format("%d", c.ftpPort) << "\n";
        text << _("\tUser:\t\t") << c.ftpUser << "\n";
        text << _("\tPassword:\t") << wxString('*', c.ftpPasswordLength) << "\n";
        text << _("\tDirectory:\t\t") << c.ftpFolder << c.packageFolder << "\n\n";
        text << _("FTP Server Attributes:\n") << _("\tSet Permissions:\t") << (c.caps.chmodWorks ? _("yes") : _("no"))
             << "\n\n";
    } else {
        text << _("Destination Location:\n") << "\t" << c.localFolder << c.packageFolder << "\n\n";
    }
    if (c.webServer) {
        text << _("HTTP Settings:\n") << _("\tDirectory URL:\t") << FromUtf8(urltext::WithoutLogin(ToUtf8(c.httpURL)))
             << "\n\n";
        text << _("Web Server Attributes:\n") << _("\tServer Software:\t") << FromUtf8(c.caps.serverSoftware) << "\n"
             << "\n";
        text << _("Server PHP Attributes:\n") << _("\tPHP Version:\t")
             << wxString::Format("%i.%i.%i\n", int(c.caps.phpMajor), int(c.caps.phpMinor), int(c.caps.phpRelease));
        text << _("\tExt Folder:\t") << FromUtf8(c.caps.extensionDir) << "\n";
        text << _("\tVelmora Loaders\n\tInstalled:\t\t");
        if (c.caps.loadersPresent) {
            text << wxString::Format("%i.%i\n", int(c.caps.loaderMajor), int(c.caps.loaderMinor));
            // Present but not loaded by the server's PHP set-up: the loader is loaded at run time.
            text << _("\tRun-time Loading:\t") << (c.caps.loadersLoaded ? _("no") : _("yes"));
        } else {
            text << _("no");
        }
        text << "\n";
    }
    return text;
}

wxString ReviewTargetText(const ReviewChoices& c)
{
    if (c.remote)
        return wxString::Format("%s@%s:%i/%s%s", c.ftpUser, c.ftpHost, c.ftpPort, c.ftpFolder, c.packageFolder);
    return c.localFolder + c.packageFolder;
}

}  // namespace wizard
