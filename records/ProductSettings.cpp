#include "records/ProductSettings.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <sys/stat.h>

#include <wx/fileconf.h>
#include <wx/log.h>
#include <wx/utils.h>

#include "package/Package.h"
#include "platform/Utf8.h"
#include "records/WorkFolderRecords.h"

namespace {

// One configuration file holds every product of the packaging tool's maker; each product is a
// root group inside it.
const char kAppName[] = "Tarnwick";
const char kVendorName[] = "Velmora";

const char kPackagerVersion[] = "tarnwick_version";
const char kProductVersion[] = "product_version";
const char kPassiveMode[] = "FTP passive mode";
const char kStepUploaded[] = "step: package_uploaded";
const char kStepVerified[] = "step: product_verified";
const char kStepScript[] = "step: post_install_script";
const char kStepConfigured[] = "step: product_configured";

}  // namespace

wxString CProductSettings::EscapeGroupName(const wxString& name)
{
    static const char digits[] = "0123456789ABCDEF";
    const std::string bytes = ToUtf8(name);
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '_' || c == '-' || (c == '.' && i > 0);
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0x0F];
        }
    }
    return FromUtf8(out);
}

wxString CProductSettings::GetFilePath()
{
    // Where the configuration class keeps a local file by default ($HOME/.<application>),
    // named here so it does not depend on the application object existing yet.
    return wxGetHomeDir() + "/." + kAppName;
}

CProductSettings::CProductSettings(CProductSettingsHost* engine_, const CPackage* package_)
    : engine(engine_), package(package_)
{
    root = RootPathOf(package);
    current = root;

    if (engine)
        for (int i = 0; i < 5; ++i)
            steps[i] = engine->GetStepFlag(i);
}

CProductSettings::~CProductSettings() = default;

wxString CProductSettings::RootPathOf(const CPackage* package)
{
    // The product key "<id>\<name>" as one group name, so no package name, however odd, can
    // reach into another product's group.
    const wxString id = package ? FromUtf8(package->GetIdText()) : wxString();
    const wxString name = package ? FromUtf8(package->GetName()) : wxString();
    return "/" + EscapeGroupName(id + "\\" + name);
}

std::unique_ptr<wxFileConfig> CProductSettings::OpenConfig() const { return OpenSettingsFile(); }

namespace {

std::mutex& SetAsideLock()
{
    static std::mutex lock;
    return lock;
}

std::vector<wxString>& SetAsideFiles()
{
    static std::vector<wxString> files;
    return files;
}

}  // namespace

wxString CProductSettings::SetAsideIfTooLarge()
{
    // The whole file is read whenever it is opened, and no run writes one of more than a few
    // kilobytes: one past the bound is damage, moved aside (never removed) so that reading it
    // cannot keep the window unpainted for minutes. The run then starts from no settings.
    std::lock_guard<std::mutex> guard(SetAsideLock());
    const std::string path = ToUtf8(GetFilePath());
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0 || st.st_size <= kMaxFileBytes)
        return wxString();
    const std::string base = path + ".too-large-" + std::to_string(static_cast<long long>(std::time(nullptr)));
    // A name nothing stands at: a second file set aside within the same second keeps the first.
    std::string aside = base;
    struct stat taken{};
    for (int n = 2; ::lstat(aside.c_str(), &taken) == 0 && n < 1000; ++n)
        aside = base + "-" + std::to_string(n);
    if (std::rename(path.c_str(), aside.c_str()) != 0)
        return wxString();
    const wxString moved = FromUtf8(aside);
    SetAsideFiles().push_back(moved);
    return moved;
}

std::vector<wxString> CProductSettings::TakeSetAsideFiles()
{
    std::lock_guard<std::mutex> guard(SetAsideLock());
    std::vector<wxString> out;
    out.swap(SetAsideFiles());
    return out;
}

std::unique_ptr<wxFileConfig> CProductSettings::OpenSettingsFile()
{
    SetAsideIfTooLarge();
    // The user's own file only: the machine-wide file is never written, and a product's data
    // must not come from a file another user controls.
    auto config = std::make_unique<wxFileConfig>(kAppName, kVendorName, GetFilePath(), wxString(),
                                                 wxCONFIG_USE_LOCAL_FILE, wxConvUTF8);
    // Stored folders may hold "$" or "%"; they must come back as they were written.
    config->SetExpandEnvVars(false);
    // Hosts, users and folders of this user's servers: readable by the owner only.
    config->SetUmask(0077);
    return config;
}

wxString CProductSettings::GroupPath(const wxString& id) const
{
    return root + "/" + EscapeGroupName(id);
}

bool CProductSettings::HasTargets()
{
    // A damaged or unreadable file reads as empty; the configuration class's own complaints
    // would otherwise pop up as boxes of their own.
    wxLogNull quiet;
    return GetTargetIds(nullptr);
}

bool CProductSettings::GetTargetIds(wxArrayString* ids)
{
    wxLogNull quiet;
    auto config = OpenConfig();
    config->SetPath(root);
    wxString group;
    long cookie = 0;
    bool any = false;
    for (bool more = config->GetFirstGroup(group, cookie); more; more = config->GetNextGroup(group, cookie)) {
        // The product's recorded work folders are no install target.
        if (group == CWorkFolderRecords::kGroupName)
            continue;
        if (ids)
            ids->Add(group);
        any = true;
    }
    return any;
}

bool CProductSettings::ReadTarget(const wxString& id, TargetSettings* target)
{
    wxLogNull quiet;
    auto config = OpenConfig();
    const wxString group = GroupPath(id);
    if (!config->HasGroup(group))
        return false;
    current = group;
    config->SetPath(group);
    return target ? target->Load(config.get()) : true;
}

wxString CProductSettings::ReadProductVersion()
{
    wxLogNull quiet;
    auto config = OpenConfig();
    config->SetPath(current);
    return config->Read(kProductVersion, wxString());
}

bool CProductSettings::ReadSteps(const wxString& id, bool out[5])
{
    wxLogNull quiet;
    auto config = OpenConfig();
    current = GroupPath(id);
    config->SetPath(current);
    config->Read(kStepUploaded, &out[0], false);
    config->Read(kStepVerified, &out[2], false);
    config->Read(kStepScript, &out[3], false);
    config->Read(kStepConfigured, &out[4], false);
    return true;
}

bool CProductSettings::Restore(const wxString& id)
{
    // A group that is not there restores nothing: the engine keeps what it has.
    TargetSettings target;
    if (!ReadTarget(id, &target))
        return false;
    bool restored[5] = {false, false, false, false, false};
    ReadSteps(id, restored);
    restored[1] = false;
    long passive = 1;
    {
        wxLogNull quiet;
        auto config = OpenConfig();
        config->SetPath(current);
        config->Read(kPassiveMode, &passive, 1L);
    }
    if (engine) {
        engine->SetTargetSettings(target);
        for (int i = 0; i < 5; ++i)
            engine->SetStepFlag(i, restored[i]);
        engine->SetPassiveMode(passive != 0);
    }
    return true;
}

bool CProductSettings::Save()
{
    const TargetSettings target(static_cast<const CTargetSource*>(engine));
    wxLogNull quiet;
    auto config = OpenConfig();
    current = GroupPath(target.GetTargetId());
    config->SetPath(current);
    config->Write(kPackagerVersion, package ? FromUtf8(package->GetPackagerVersion()) : wxString());
    config->Write(kProductVersion, package ? FromUtf8(package->GetProductVersion()) : wxString());
    config->Write(kPassiveMode, !engine || engine->IsPassiveMode() ? 1L : 0L);
    config->Write(kStepUploaded, steps[0] ? 1L : 0L);
    config->Write(kStepVerified, steps[2] ? 1L : 0L);
    config->Write(kStepScript, steps[3] ? 1L : 0L);
    config->Write(kStepConfigured, steps[4] ? 1L : 0L);
    const bool saved = target.Save(config.get());
    // A file that could not be written is reported, not passed off as saved.
    return config->Flush() && saved;
}

void CProductSettings::DeleteTarget(const wxString& id)
{
    wxLogNull quiet;
    auto config = OpenConfig();
    config->DeleteGroup(GroupPath(id));
    config->Flush();
}
