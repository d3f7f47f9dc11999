#pragma once
// Addresses of the services outside the installation: the help pages, the error-report
// endpoints and the loader download hosts. Each is a setting read from the environment when
// asked for, with a built-in default, so a deployment (or a test pointing them at loopback
// servers) changes them without rebuilding:
//   INSTALLER_HELP_URL      the help page base address (used when the package names none)
//   INSTALLER_REPORT_URLS   error-report endpoints, comma-separated, tried in order
//   INSTALLER_SUPPORT_EMAIL the address users are asked to mail the run log to when no
//                           error-report endpoint took the report
//   INSTALLER_LOADER_HOSTS  loader download hosts ("host" or "host:port"), comma-separated
//   INSTALLER_LOADER_HTTPS  "0", "no", "off" or "false": this machine reaches the loader
//                           download service over plain HTTP; else (the default) over HTTPS
//                           with certificates checked
#include <string>
#include <vector>
#include <wx/string.h>

namespace services {

wxString HelpBaseURL();
std::vector<wxString> ErrorReportEndpoints();
wxString SupportEmail();
std::vector<wxString> LoaderDownloadHosts();
// The scheme this machine uses for the loader download service: "https" or "http".
wxString LoaderServiceScheme();

// An address as it may be logged or shown: any "user:password@" part is left out.
wxString WithoutLogin(const wxString& url);
// A service's address as a box shows it: without the login, and without the query and
// fragment (the request's parameters say nothing to the user and break lines mid-word).
wxString ServiceAddress(const wxString& url);

// Every byte but the unreserved ones of an address becomes "%XX", so a value can neither end
// its query parameter nor add another; PHP reads parameters decoded.
std::string EscapeQueryValue(const std::string& text);

}  // namespace services
