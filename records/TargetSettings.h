#pragma once
// One install target: where the application goes (a folder on an FTP server, or a local
// folder), under which package folder name, and at which web address the installed files can be
// reached. A plain value: the engine hands out snapshots freely, the run log and the engine's
// created-path records keep copies. The fields are shared between copies and never changed in
// place (Load makes a new record), so a copy costs a reference count however many items of an
// upload carry one. It builds every FTP and HTTP address the transfers use,
// saves itself to a group of the stored product settings without any password, and names that
// group with its TargetId.
#include <cstdint>
#include <memory>
#include <wx/string.h>

class wxConfigBase;

// The identifier of an install target: 32 upper-case hexadecimal digits.
using TargetId = wxString;

// Every field a TargetSettings copies from the engine. The engine fills one of these from its
// current settings (CTargetSource); tests and other callers can fill one directly.
struct TargetSnapshot {
    bool remote = false;          // true: install over FTP; false: into a local folder
    bool useWebServer = false;    // the HTTP address is set and used
    wxString packageFolder;       // folder created below the target folder
    wxString ftpHost;
    wxString ftpUser;
    wxString ftpPassword;
    wxString ftpFolder;
    int32_t ftpPort = 21;
    wxString httpURL;             // web address of the target folder, with scheme, ending in "/"
    wxString httpUser;
    wxString httpPassword;
    wxString localFolder;
    wxString serverWorkFolder;    // package folder + "/" + work-folder name, unescaped; may be empty
    wxString testScriptName;      // the package's test script
    wxString setupScriptName;     // the package's PHP setup script
};

// Implemented by the engine: gives a snapshot of its current install target.
class CTargetSource {
public:
    virtual ~CTargetSource() = default;
    virtual TargetSnapshot GetTargetSnapshot() const = 0;
};

class TargetSettings {
public:
    // Local target, web server off, port 21, every text empty.
    TargetSettings();
    explicit TargetSettings(const TargetSnapshot& fields);
    // A snapshot of the engine's current settings (null gives the default record).
    explicit TargetSettings(const CTargetSource* engine);
    TargetSettings(const TargetSettings&) = default;
    TargetSettings& operator=(const TargetSettings&) = default;
    virtual ~TargetSettings();

    // Writes / reads the keys at the configuration's current path (the caller sets it). No
    // password, HTTP login (neither the one given apart nor one typed into the web address),
    // work folder or script name is written; Load leaves those as they were. Missing keys read as their defaults. Both return true.
    bool Save(wxConfigBase* config) const;
    bool Load(wxConfigBase* config);
    // Reads the stored place of a target at the configuration's current path into fields: the
    // install type, the FTP host, port, user and folder, and the local folder; missing keys read
    // as their defaults. Every stored record of a target reads its place through this.
    static void ReadPlace(wxConfigBase& config, TargetSnapshot& fields);

    // 32 upper-case hexadecimal digits naming this target's stored group: a digest of the
    // target's location only (user, host, folder and package folder, or local folder and package
    // folder), so port, password and web address play no part.
    TargetId GetTargetId() const;

    // "ftp://" + host: no login, no port.
    wxString GetFTPHostURL() const;
    // "ftp://" + escaped user + ":" + escaped password + "@" + host + ":" + port. Carries a
    // password: for the transfer client only, never logged or shown.
    wxString GetFTPLoginURL() const;
    // GetFTPLoginURL + "/" + FTP folder ("\\" in it read as "/"). Carries a password, like
    // GetFTPLoginURL.
    wxString GetFTPURL() const;
    // "ftp://" + host + ":" + port + "/" + FTP folder: without credentials, for logs and display.
    wxString GetFTPDisplayURL() const;
    // The web address, with the HTTP login (escaped) put after the scheme when a user is set and
    // its path escaped as a typed address is (urltext::EscapeTypedAddress); empty when a user is
    // set and the address has no "://" or nothing after it.
    // Carries the HTTP password when one is set.
    wxString GetHTTPBaseURL() const;
    // The host part of the web address (between "://" and the next "/", without any login typed
    // into the address); empty without "://".
    wxString GetHTTPHost() const;
    // Base address + work folder + "/" + script name, each name escaped as a path segment.
    wxString GetTestScriptURL() const;
    wxString GetSetupScriptURL() const;
    // Base address + package folder + "/" (when not empty) + "velmora/velmora-loader-helper.php".
    wxString GetLoaderHelperURL() const;

    wxString GetLocalFolder() const { return f->localFolder; }
    wxString GetPackageFolder() const { return f->packageFolder; }

    // Read access to every field.
    const TargetSnapshot& Fields() const { return *f; }
    // The same target without the web-server login, for addresses that are logged or shown.
    // The target as its addresses may be logged or shown: no web-server login, neither the
    // one given apart nor one typed into the web address.
    TargetSettings WithoutHTTPLogin() const;
    bool IsRemote() const { return f->remote; }
    bool UsesWebServer() const { return f->useWebServer; }
    wxString GetFTPHost() const { return f->ftpHost; }
    wxString GetFTPUser() const { return f->ftpUser; }
    wxString GetFTPPassword() const { return f->ftpPassword; }
    wxString GetFTPFolder() const { return f->ftpFolder; }
    int32_t GetFTPPort() const { return f->ftpPort; }
    wxString GetHTTPURL() const { return f->httpURL; }
    wxString GetHTTPUser() const { return f->httpUser; }
    wxString GetHTTPPassword() const { return f->httpPassword; }
    wxString GetServerWorkFolder() const { return f->serverWorkFolder; }
    wxString GetTestScriptName() const { return f->testScriptName; }
    wxString GetSetupScriptName() const { return f->setupScriptName; }

private:
    std::shared_ptr<const TargetSnapshot> f;  // never null
};

// 32 upper-case hexadecimal digits, two per byte, high nibble first, bytes in order.
wxString DigestToHex(const unsigned char digest[16]);

// The target identifier's digest: MD4 whose message words are read most significant byte first
// (the form stored groups were always named with; not interchangeable with standard MD4).
void TargetDigest(const void* data, size_t length, unsigned char out[16]);

// What the dialogs apply to typed text: leading and trailing ASCII blanks and control
// characters go; inner ones and letters beyond ASCII stay.
wxString Trim(const wxString& text);
