#pragma once
// What the driver remembers between runs, per product and per install target: the install
// steps already done, the packaging tool's and the product's versions, the FTP passive-mode
// choice and the target's settings (never a password). Kept in the user's configuration file;
// each product has a root group of its own and each target a group below it named by its
// TargetId. The wizard builds one when it needs it and destroys it at once (window thread only).
#include <memory>
#include <vector>
#include <wx/arrstr.h>
#include <wx/string.h>

#include "records/TargetSettings.h"

class CPackage;
class wxFileConfig;

// What the stored settings need from the engine; the engine implements it. Step flags by index:
// [0] package uploaded or extracted, [1] skip the upload pass (never stored), [2] loaders done,
// [3] post-install script run, [4] configured.
class CProductSettingsHost : public CTargetSource {
public:
    virtual bool GetStepFlag(int index) const = 0;
    virtual void SetStepFlag(int index, bool value) = 0;
    // Makes the record the engine's current target (locations and flags; no login is taken).
    virtual void SetTargetSettings(const TargetSettings& target) = 0;
    // The FTP passive-mode choice stored with each target, applied by the engine.
    virtual void SetPassiveMode(bool passive) = 0;
    virtual bool IsPassiveMode() const = 0;
};

class CProductSettings {
public:
    // Opens the product's root group in the user's configuration file and copies the engine's
    // step flags. Either pointer may be null (no flags, or an unnamed product).
    CProductSettings(CProductSettingsHost* engine, const CPackage* package);
    CProductSettings(const CProductSettings&) = delete;
    CProductSettings& operator=(const CProductSettings&) = delete;
    virtual ~CProductSettings();

    // True when an earlier install of this product was recorded.
    bool HasTargets();
    // Appends the ids of the recorded targets; true when there was at least one.
    bool GetTargetIds(wxArrayString* ids);
    // Moves to the target's group and loads its settings into target.
    bool ReadTarget(const wxString& id, TargetSettings* target);
    // "product_version" of the current group ("" when missing).
    wxString ReadProductVersion();
    // Moves to the target's group and reads steps [0], [2], [3], [4] (default false); [1] is
    // left as it is.
    bool ReadSteps(const wxString& id, bool steps[5]);
    // Makes the stored target, its steps and its FTP mode the engine's current ones.
    bool Restore(const wxString& id);
    // Records the engine's current target with the step flags copied at construction.
    bool Save();
    // Removes the target's group with everything in it.
    void DeleteTarget(const wxString& id);

    // The product's root group inside the configuration file, e.g. "/12%5CMy%20App".
    wxString GetRootPath() const { return root; }
    // Where the settings of every product live: the file the configuration class picks for
    // the user (under $HOME).
    static wxString GetFilePath();
    // Group-name form of a text: bytes outside [A-Za-z0-9_.-] and a leading "." become "%XX",
    // so a name can never hold a path separator or climb out of its parent.
    static wxString EscapeGroupName(const wxString& name);
    // The product's root group for a package (null: the unnamed product).
    static wxString RootPathOf(const CPackage* package);
    // The settings file as every reader and writer of it opens it (the user's own file only).
    // A settings file past this size is taken for damage and moved aside unread.
    static constexpr long long kMaxFileBytes = 4 * 1024 * 1024;
    static std::unique_ptr<wxFileConfig> OpenSettingsFile();
    // Moves a settings file past kMaxFileBytes aside, unread, to a name of its own beside it
    // ("<file>.too-large-<time>", never over an earlier one); OpenSettingsFile does it first.
    // Returns where it went, "" when nothing was moved.
    static wxString SetAsideIfTooLarge();
    // Every settings file set aside since the last call (by whichever open found it), each
    // once, oldest first: the start-up names them in the run log and in a box, since the
    // settings and the records of earlier installs in them are no longer where the driver
    // reads them.
    static std::vector<wxString> TakeSetAsideFiles();

private:
    // The file is read afresh for every operation and written at once after a change, so two
    // of these objects alive at the same time never undo each other's writes.
    std::unique_ptr<wxFileConfig> OpenConfig() const;
    wxString GroupPath(const wxString& id) const;

    CProductSettingsHost* engine;
    const CPackage* package;
    wxString root;
    wxString current;  // the group last moved to (ReadTarget, ReadSteps)
    bool steps[5] = {false, false, false, false, false};
};

// MD5 (RFC 1321) of the bytes.
void md5_digest(const char* data, int length, unsigned char out[16]);
// 32 lower-case hexadecimal digits, two per byte, high nibble first.
wxString DigestToLowerHex(const unsigned char digest[16]);
