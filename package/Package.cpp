#include "package/Package.h"

#include "package/FileHelpers.h"
#include "package/ItemStore.h"
#include "package/LocalizedFiles.h"
#include "platform/DynamicLibrary.h"
#include "platform/Paths.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Manifest keys.
enum : uint32_t {
    kName = 1000,
    kLicenceContent = 1002,
    kTestScript = 1004,
    kEncodedTestFile = 1005,
    kSetupScript = 1009,
    kEncodedFiles = 1011,
    kAllBinary = 1012,
    kUntarHelper = 1013,
    kReadmeContent = 1015,
    kPostInstallScript = 1016,
    kFifthHelper = 1017,
    kProductVersion = 1018,
    kPackagerVersion = 1019,
    kPostInstallInteractive = 1023,
    kLaunchPage = 1024,
    kManufacturerEmail = 1026,
    kSpareText1027 = 1027,
    kOpaque1028 = 1028,
    kOpaque1029 = 1029,
    kOpaque1030 = 1030,
    kConfigFiles = 1031,
    kConfigDigests = 1032,
    kPackageId = 1033,
    kConfigPermissions = 1034,
    kSpareText1050 = 1050,
    kPermissionsWarning = 1051,
    kPermissionFirst = 1052,
    kPermissionSecond = 1053,
    kTotalBytes = 1054,
    kEntryCount = 1055,
    kUploadAsArchive = 1056,
    kUseServerPermissions = 1057,
    kPermissionsInOneSweep = 1060,
    kCatalogues = 1061,
    kIntroContent = 1062,
    kIntroName = 1063,
    kInstallationNotes = 1064,
    kPackageFolderChangeable = 1065,
    kOwnNameOnSidePicture = 1066,
    kPlugins = 1067,
    kDefaultLanguage = 1070,
    kReadmeName = 1080,
    kLicenceName = 1081,
    kLocalInstallOffered = 1090,
    kPostInstallAfterConfig = 1091,
    kHelpURL = 1092,
    kDefaultPackageFolder = 1093,
    kRemovePreviousHtaccess = 1094,
    kPictures = 1280,
};

std::string Text(const ItemStore& store, uint32_t key) { return store.get_value(key).GetText(); }

bool Flag(const ItemStore& store, uint32_t key) { return store.get_value(key).GetNumber() != 0; }

// The bytes of a blob value, or "" when it reads as nothing.
std::string BlobBytes(ItemStore& store, const ItemValue& value)
{
    return store.ReadBlob(value.GetBlobRef()).value_or(std::string());
}

// The texts of a list item: entry i is the text of the first child keyed i, and the list is as
// long as the item has children. One pass, so a crafted list of 32767 children stays cheap.
std::vector<std::string> ListTexts(const StoreItem& list)
{
    const size_t length = list.children.size();
    std::vector<std::string> entries(length);
    std::vector<bool> filled(length, false);
    for (const StoreItem& child : list.children) {
        if (child.key < length && !filled[child.key]) {
            entries[child.key] = child.value.GetText();
            filled[child.key] = true;
        }
    }
    return entries;
}

// The child keyed i of an item, for each i below its number of children; the ones without such a
// key are skipped (the empty item they would give holds nothing).
std::vector<const StoreItem*> ChildrenByIndex(const StoreItem& item)
{
    const size_t length = item.children.size();
    std::vector<const StoreItem*> found(length, nullptr);
    for (const StoreItem& child : item.children)
        if (child.key < length && !found[child.key])
            found[child.key] = &child;
    std::vector<const StoreItem*> out;
    for (const StoreItem* child : found)
        if (child)
            out.push_back(child);
    return out;
}

bool MakeFolder(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST; }

std::string ToLower(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The folder the package writes beside the driver.
std::string DriverFolder()
{
    const std::string& driver = GetDriverPath();
    return driver.empty() ? std::string(".") : GetFolderOfPath(driver);
}

// A name from the manifest shown in a log line: control characters would break the line.
std::string Printable(const std::string& name)
{
    std::string out;
    for (unsigned char c : name)
        out += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
    return out;
}

// Fixed-size copy of an opaque value: a shorter blob is padded with zero bytes, never over-read.
std::string FixedBytes(const std::string& bytes, size_t size)
{
    std::string out = bytes.substr(0, size);
    out.resize(size, '\0');
    return out;
}

}  // namespace

CPackage::CPackage() = default;
CPackage::~CPackage() = default;

void CPackage::Log(const std::string& line) const
{
    if (logLine)
        logLine(line);
    else
        std::fputs(line.c_str(), stderr);
}

void CPackage::MarkCorrupt(const std::string& why)
{
    if (!corruptReason.empty())
        return;
    corruptReason = why;
    Log("Installer corrupt: " + why + "\n");
}

void CPackage::MarkUnwritable(const std::string& folder)
{
    if (!unwritableFolder.empty())
        return;
    unwritableFolder = folder;
    Log("Cannot write beside the driver, in " + folder + "\n");
}

bool CPackage::MayWrite(const ItemStore& store, size_t bytes)
{
    if (store.Damaged())
        MarkCorrupt("a block of the manifest does not read whole");
    else if (store.OverLimit())
        MarkCorrupt("the manifest's blocks hold more than " + std::to_string(ItemStore::kMaxBlobBytes) + " bytes");
    else if (static_cast<int64_t>(bytes) > kMaxWrittenBytes - writtenBytes)
        MarkCorrupt("the manifest writes more than " + std::to_string(kMaxWrittenBytes) + " bytes beside the driver");
    if (IsCorrupt())
        return false;
    writtenBytes += static_cast<int64_t>(bytes);
    return true;
}

bool CPackage::Load(CLocalizedFiles* files)
{
    // A store past its caps holds nothing to trust, and nothing of it is written.
    if (IsCorrupt())
        return false;
    // After Unpack only the run's own store is read: what stands at the store path may be
    // another run's by now. A store that does not open stays empty: every item then reads as
    // missing.
    ItemStore store(unpacked ? storeFile.get() : nullptr, ItemStore::kRead);
    bool indexWhole = true;
    if (!unpacked)
        indexWhole = !store.Open(storePath.c_str()) || store.IndexProblem().empty();
    else if (storeFile)
        indexWhole = store.LoadIndex();
    if (store.OverLimit()) {
        MarkCorrupt("the manifest holds more than " + std::to_string(ItemStore::kMaxItems) + " items");
        return false;
    }
    // A store that opened must parse in full: a wizard over the items read before the damage
    // would show an empty or a half product (no name, no package folder, ID 0). An empty store
    // is the empty manifest of an empty section A.
    if (!indexWhole && !store.EmptyFile()) {
        MarkCorrupt("the manifest's item store does not parse: " + store.IndexProblem());
        store.Close();
        ForgetDamagedStore();
        return false;
    }

    ReadImages(store);

    name = Text(store, kName);
    productVersion = Text(store, kProductVersion);
    packagerVersion = Text(store, kPackagerVersion);
    launchPage = Text(store, kLaunchPage);
    spareText1027 = Text(store, kSpareText1027);
    helpURL = Text(store, kHelpURL);
    defaultPackageFolder = Text(store, kDefaultPackageFolder);
    spareText1050 = Text(store, kSpareText1050);

    ReadDocument(store, kLicenceName, kLicenceContent, &licence);
    ReadDocument(store, kReadmeName, kReadmeContent, &readme);
    ReadDocument(store, kIntroName, kIntroContent, &introFile);
    // An intro that is a web address is always followed by the notes page.
    installationNotes = introFile.name.find("http://") != std::string::npos ||
                        Flag(store, kInstallationNotes);

    ReadHelperFile(store, kTestScript, &testScript);
    ReadHelperFile(store, kEncodedTestFile, &encodedTestFile);
    ReadHelperFile(store, kSetupScript, &setupScript);
    ReadHelperFile(store, kUntarHelper, &untarHelper);
    ReadHelperFile(store, kFifthHelper, &fifthHelper);

    if (store.get_value(kOpaque1028).GetBlobRef().size > 0)
        opaque1028 = FixedBytes(BlobBytes(store, store.get_value(kOpaque1028)), 32);
    if (store.get_value(kOpaque1029).GetBlobRef().size > 0)
        opaque1029 = FixedBytes(BlobBytes(store, store.get_value(kOpaque1029)), 16);
    if (store.get_value(kOpaque1030).GetBlobRef().size > 0)
        opaque1030 = BlobBytes(store, store.get_value(kOpaque1030));

    packageId = store.get_value(kPackageId).GetNumber();
    entryCount = store.get_value(kEntryCount).GetNumber();
    totalBytes = store.get_value(kTotalBytes).GetNumber();
    encodedFiles = Flag(store, kEncodedFiles);
    allBinary = Flag(store, kAllBinary);
    uploadAsArchive = Flag(store, kUploadAsArchive);
    postInstallInteractive = Flag(store, kPostInstallInteractive);
    permissionsWarning = Flag(store, kPermissionsWarning);
    useServerPermissions = Flag(store, kUseServerPermissions);
    postInstallAfterConfig = Flag(store, kPostInstallAfterConfig);
    removePreviousHtaccess = Flag(store, kRemovePreviousHtaccess);
    packageFolderChangeable = Flag(store, kPackageFolderChangeable);
    localInstallOffered = Flag(store, kLocalInstallOffered);  // a missing item reads as false
    ownNameOnSidePicture = Flag(store, kOwnNameOnSidePicture);

    manufacturerEmail = Text(store, kManufacturerEmail);
    postInstallScript = Text(store, kPostInstallScript);

    if (!MayWrite(store, 0) || !WritePlugins(store)) {
        store.Close();
        return false;
    }
    WriteCatalogues(store);
    if (IsCorrupt()) {
        store.Close();
        return false;
    }

    defaultLanguage = Text(store, kDefaultLanguage);
    if (files)
        files->SetDefaultLanguage(defaultLanguage);

    ReadPermissionPairs(store);
    permissionsInOneSweep = Flag(store, kPermissionsInOneSweep);
    ReadConfigurationLists(store);

    // Blocks read after the plugins and catalogues (none so far) count as well.
    MayWrite(store, 0);
    store.Close();
    return !IsCorrupt();
}

void CPackage::ForgetDamagedStore()
{
    if (!unpacked || !storeFile)
        return;
    // Only while the shared name is still this run's own file: another run from the same
    // folder may have put its store there since.
    struct stat own{}, shared{};
    if (::fstat(::fileno(storeFile.get()), &own) == 0 && ::lstat(storePath.c_str(), &shared) == 0 &&
        own.st_dev == shared.st_dev && own.st_ino == shared.st_ino)
        ::unlink(storePath.c_str());
    storeFile.reset();
}

void CPackage::ReadImages(ItemStore& store)
{
    ReadImage(store, 1);
    ReadImage(store, 2);
}

void CPackage::ReadImage(ItemStore& store, int number)
{
    const StoreItem& picture = store.get_item(kPictures).get_item(static_cast<uint32_t>(number));
    if (picture.children.empty())
        return;
    const BlobRef ref = picture.get_value(1).GetBlobRef();
    if (ref.size < 0)
        return;
    PackageImage image;
    image.flag = picture.get_value(2).GetNumber() != 0 ? 1 : 0;
    if (ref.size > 0) {
        std::optional<std::string> bytes = store.ReadBlob(ref);
        if (!bytes) {
            Log("Picture " + std::to_string(number) + " lies outside the package data; ignored.\n");
            return;
        }
        image.bytes = std::move(*bytes);
    }
    pictures[number] = std::move(image);
}

void CPackage::ReadDocument(ItemStore& store, uint32_t nameKey, uint32_t contentKey, PackageFile* file)
{
    file->name = Text(store, nameKey);
    // Each is shown in a window as a whole: one past the cap is not even read.
    const BlobRef ref = store.get_value(contentKey).GetBlobRef();
    if (ref.size > CLocalizedFiles::kMaxTextSize) {
        MarkCorrupt("the manifest's document " + Printable(file->name) + " holds more than " +
                    std::to_string(CLocalizedFiles::kMaxTextSize) + " bytes");
        return;
    }
    file->content = BlobBytes(store, store.get_value(contentKey));
}

void CPackage::ReadHelperFile(ItemStore& store, uint32_t key, PackageFile* file)
{
    const StoreItem& item = store.get_item(key);
    file->content = BlobBytes(store, item.get_value(1));
    file->name = item.get_value(2).GetText();
}

bool CPackage::WritePlugins(ItemStore& store)
{
    const std::string pluginsFolder = DriverFolder() + "/Plugins";
    if (!MakeFolder(pluginsFolder)) {
        Log("Cannot create the plugins folder " + pluginsFolder + ": " + std::strerror(errno) + "\n");
        MarkUnwritable(DriverFolder());
        return false;
    }
    for (const StoreItem* plugin : ChildrenByIndex(store.get_item(kPlugins))) {
        WritePlugin(store, *plugin, pluginsFolder);
        if (IsCorrupt())
            return false;
    }
    return true;
}

bool CPackage::WritePlugin(ItemStore& store, const StoreItem& plugin, const std::string& pluginsFolder)
{
    const std::string pluginName = plugin.get_value(1).GetText();
    // The name becomes a folder below ours: one plain component only.
    if (!paths::IsSafeComponent(pluginName)) {
        Log("Plugin name refused: \"" + Printable(pluginName) + "\"\n");
        return false;
    }
    const std::string folder = pluginsFolder + "/" + pluginName;
    if (!MakeFolder(folder)) {
        Log("Cannot create the plugin folder " + folder + ": " + std::strerror(errno) + "\n");
        return false;
    }
    for (const StoreItem* entry : ChildrenByIndex(plugin.get_item(2))) {
        const std::string fileName = entry->get_value(0).GetText();
        if (!paths::IsSafeComponent(fileName)) {
            Log("Plugin file name refused: \"" + Printable(fileName) + "\"\n");
            continue;
        }
        const BlobRef ref = entry->value.GetBlobRef();
        std::string bytes;
        if (ref.size > 0) {
            std::optional<std::string> read = store.ReadBlob(ref);
            if (!read) {
                if (!MayWrite(store, 0))
                    return false;
                Log("Plugin file " + fileName + " lies outside the package data; skipped.\n");
                continue;
            }
            bytes = std::move(*read);
        }
        if (!MayWrite(store, bytes.size()))
            return false;
        const std::string path = folder + "/" + fileName;
        // Plugin libraries stay loaded for the whole run; nothing is called in them, and a file
        // that is no library simply fails to load, silently. The run loads the file it wrote,
        // before another run can put its own at the shared name.
        const bool library = ToLower(path).find(".dll") != std::string::npos;
        if (!ReplaceFile(path, bytes, 0644, [library](const std::string& own) {
                if (library)
                    dynlib::LoadForever(own);
            })) {
            Log("Cannot write the plugin file " + path + ": " + std::strerror(errno) + "\n");
            return false;
        }
    }
    return true;
}

void CPackage::WriteCatalogues(ItemStore& store)
{
    const std::string base = DriverFolder() + "/locale/";
    MakeFolder(base);
    for (const StoreItem* catalogue : ChildrenByIndex(store.get_item(kCatalogues))) {
        const BlobRef ref = catalogue->get_value(1).GetBlobRef();
        if (ref.size <= 0)
            continue;
        const std::string language = catalogue->get_value(2).GetText();
        // The language names a folder below ours: one plain component only.
        if (!paths::IsSafeComponent(language)) {
            Log("Catalogue language refused: \"" + Printable(language) + "\"\n");
            continue;
        }
        std::optional<std::string> bytes = store.ReadBlob(ref);
        if (!MayWrite(store, bytes ? bytes->size() : 0))
            return;
        if (!bytes) {
            Log("Catalogue for " + language + " lies outside the package data; skipped.\n");
            continue;
        }
        languages.push_back(language);
        catalogueBlocks[language] = ref;
        const std::string folder = base + language + "/LC_MESSAGES";
        MakeFolder(base + language);
        MakeFolder(folder);
        const std::string path = folder + "/driver.mo";
        if (!ReplaceFile(path, *bytes, 0644))
            Log("Cannot write the catalogue " + path + ": " + std::strerror(errno) + "\n");
    }
}

void CPackage::ReadPermissionPairs(ItemStore& store)
{
    permissionPairs.clear();
    const std::vector<std::string> first = ListTexts(store.get_item(kPermissionFirst));
    const std::vector<std::string> second = ListTexts(store.get_item(kPermissionSecond));
    for (size_t i = 0; i < first.size(); ++i)
        permissionPairs.emplace_back(first[i], i < second.size() ? second[i] : std::string());
}

void CPackage::ReadConfigurationLists(ItemStore& store)
{
    configFiles.clear();
    for (std::string& entry : ListTexts(store.get_item(kConfigFiles))) {
        PackageFile file;
        file.name = std::move(entry);
        configFiles.push_back(std::move(file));
    }
    configDigests = ListTexts(store.get_item(kConfigDigests));
    configPermissions = ListTexts(store.get_item(kConfigPermissions));
}

std::string CPackage::GetIdText() const
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%i", packageId);
    return buffer;
}

const PackageImage& CPackage::GetImage(int number) const
{
    static PackageImage empty;
    auto it = pictures.find(number);
    if (it != pictures.end())
        return it->second;
    empty.flag = 0;
    return empty;
}
