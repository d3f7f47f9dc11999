#include "records/TargetSettings.h"

#include <wx/confbase.h>

#include "platform/Utf8.h"
#include "platform/UrlText.h"

namespace {

wxString Escaped(const wxString& text)
{
    return FromUtf8(urltext::Escape(ToUtf8(text)));
}

// A path of folder and file names as it goes into a web address.
wxString PathEscaped(const wxString& path)
{
    return FromUtf8(urltext::EscapePath(ToUtf8(path)));
}

// The web address the user typed (or the search found), escaped as typed addresses are.
wxString TypedEscaped(const wxString& url)
{
    return FromUtf8(urltext::EscapeTypedAddress(ToUtf8(url)));
}

wxString PortText(int32_t port)
{
    return wxString::Format("%i", static_cast<int>(port));
}

}  // namespace

// Every default target shares one record.
TargetSettings::TargetSettings()
{
    static const std::shared_ptr<const TargetSnapshot> empty = std::make_shared<const TargetSnapshot>();
    f = empty;
}

TargetSettings::TargetSettings(const TargetSnapshot& fields) : f(std::make_shared<const TargetSnapshot>(fields)) {}

TargetSettings::TargetSettings(const CTargetSource* engine) : TargetSettings()
{
    if (engine)
        f = std::make_shared<const TargetSnapshot>(engine->GetTargetSnapshot());
}

TargetSettings::~TargetSettings() = default;

bool TargetSettings::Save(wxConfigBase* config) const
{
    if (!config)
        return true;
    config->Write("ftp_host", f->ftpHost);
    config->Write("ftp_dir", f->ftpFolder);
    config->Write("ftp_user", f->ftpUser);
    config->Write("ftp_port", static_cast<long>(f->ftpPort));
    config->Write("package_folder_name", f->packageFolder);
    // A login typed into the address ("http://user:secret@host/") is a password like any other:
    // it is asked for again when the site wants it, never stored.
    config->Write("http_url", f->useWebServer ? FromUtf8(urltext::WithoutLogin(ToUtf8(f->httpURL))) : wxString());
    config->Write("local_dir", f->localFolder);
    config->Write("install_type", wxString(f->remote ? "remote" : "local"));
    return true;
}

bool TargetSettings::Load(wxConfigBase* config)
{
    if (!config)
        return true;
    TargetSnapshot next = *f;
    ReadPlace(*config, next);
    next.packageFolder = config->Read("package_folder_name", wxString());
    next.httpURL = config->Read("http_url", wxString());
    next.useWebServer = !next.httpURL.empty();
    f = std::make_shared<const TargetSnapshot>(std::move(next));
    return true;
}

void TargetSettings::ReadPlace(wxConfigBase& config, TargetSnapshot& fields)
{
    // Only the exact word counts: anything else, "Remote" included, is a local target.
    fields.remote = config.Read("install_type", wxString()) == "remote";
    fields.ftpHost = config.Read("ftp_host", wxString());
    long port = 21;
    config.Read("ftp_port", &port, 21L);
    fields.ftpPort = static_cast<int32_t>(port);
    fields.ftpUser = config.Read("ftp_user", wxString());
    fields.ftpFolder = config.Read("ftp_dir", wxString());
    fields.localFolder = config.Read("local_dir", wxString());
}

TargetId TargetSettings::GetTargetId() const
{
    // The location only, nothing escaped: the same target must give the same group in every
    // run, whatever port, password or web address it is reached with.
    wxString text;
    if (f->remote)
        text = "ftp://" + f->ftpUser + "@" + f->ftpHost + "/" + f->ftpFolder + "/" + f->packageFolder;
    else
        text = f->localFolder + "/" + f->packageFolder;
    const std::string bytes = ToUtf8(text);
    unsigned char digest[16];
    TargetDigest(bytes.data(), bytes.size(), digest);
    return DigestToHex(digest);
}

wxString TargetSettings::GetFTPHostURL() const
{
    return "ftp://" + f->ftpHost;
}

wxString TargetSettings::GetFTPLoginURL() const
{
    // The port belongs here: every request built on this address, with or without a folder,
    // must reach the port the user entered.
    return "ftp://" + Escaped(f->ftpUser) + ":" + Escaped(f->ftpPassword) + "@" + f->ftpHost + ":" +
           PortText(f->ftpPort);
}

wxString TargetSettings::GetFTPURL() const
{
    // In the FTP folder "\\" separates as "/" does, as the account page reads a typed folder;
    // names appended to this address keep theirs.
    wxString folder = f->ftpFolder;
    folder.Replace("\\", "/");
    return GetFTPLoginURL() + "/" + folder;
}

wxString TargetSettings::GetFTPDisplayURL() const
{
    return FromUtf8(urltext::WithoutLogin(ToUtf8(GetFTPHostURL() + ":" + PortText(f->ftpPort) + "/" + f->ftpFolder)));
}

TargetSettings TargetSettings::WithoutHTTPLogin() const
{
    TargetSnapshot fields = *f;
    fields.httpUser.clear();
    fields.httpPassword.clear();
    fields.httpURL = FromUtf8(urltext::WithoutLogin(ToUtf8(f->httpURL)));
    return TargetSettings(fields);
}

wxString TargetSettings::GetHTTPBaseURL() const
{
    if (f->httpUser.empty())
        return TypedEscaped(f->httpURL);
    const int at = f->httpURL.Find("://");
    if (at == wxNOT_FOUND)
        return wxString();
    const wxString after = f->httpURL.Mid(static_cast<size_t>(at) + 3);
    if (after.empty())
        return wxString();
    return f->httpURL.Left(static_cast<size_t>(at)) + "://" + Escaped(f->httpUser) + ":" +
           Escaped(f->httpPassword) + "@" + TypedEscaped(after);
}

wxString TargetSettings::GetHTTPHost() const
{
    const int scheme = f->httpURL.Find("://");
    if (scheme == wxNOT_FOUND)
        return wxString();
    const wxString after = f->httpURL.Mid(static_cast<size_t>(scheme) + 3);
    const int slash = after.Find('/');
    const wxString host = slash == wxNOT_FOUND ? after : after.Left(static_cast<size_t>(slash));
    // A login typed into the address ("http://user:secret@host/") is not part of the host, and
    // the host is shown to the user.
    const int at = host.Find('@', true);
    return at == wxNOT_FOUND ? host : host.Mid(static_cast<size_t>(at) + 1);
}

wxString TargetSettings::GetTestScriptURL() const
{
    return GetHTTPBaseURL() + PathEscaped(f->serverWorkFolder) + "/" + PathEscaped(f->testScriptName);
}

wxString TargetSettings::GetSetupScriptURL() const
{
    return GetHTTPBaseURL() + PathEscaped(f->serverWorkFolder) + "/" + PathEscaped(f->setupScriptName);
}

wxString TargetSettings::GetLoaderHelperURL() const
{
    // The package folder is part of the path, like the work folder in the script addresses,
    // so it is escaped the same way.
    wxString url = GetHTTPBaseURL();
    if (!f->packageFolder.empty())
        url += PathEscaped(f->packageFolder) + "/";
    return url + "velmora/velmora-loader-helper.php";
}

wxString DigestToHex(const unsigned char digest[16])
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(32);
    for (int i = 0; i < 16; ++i) {
        out += digits[digest[i] >> 4];
        out += digits[digest[i] & 0x0F];
    }
    return wxString::FromAscii(out.c_str());
}

wxString Trim(const wxString& text)
{
    // Only ASCII blanks and control characters are cut; anything beyond ASCII (an accented
    // letter, say) is kept, whatever the locale thinks of it.
    auto cut = [](wxUniChar c) {
        const wxUint32 v = c.GetValue();
        return v <= 0x20 || v == 0x7F;
    };
    size_t first = 0;
    size_t last = text.length();
    while (first < last && cut(text[first]))
        ++first;
    while (last > first && cut(text[last - 1]))
        --last;
    return text.Mid(first, last - first);
}
