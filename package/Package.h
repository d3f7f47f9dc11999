#pragma once
// The package manifest: names, versions, documents, pictures, helper scripts, options,
// configuration files and languages, read once from the unpacked item-store file and read-only
// afterwards (but for the configuration files' contents, which the configuration tasks fill).
#include "package/ItemStore.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CPackageLocator;
class CLocalizedFiles;

struct PackageFile {
    std::string name;
    std::string content;  // raw bytes, may hold NULs
};

struct PackageImage {
    int flag = 0;  // 1 when the package supplies the picture
    std::string bytes;  // a PNG image
};

class CPackage {
public:
    CPackage();
    ~CPackage();

    // Inflates the given section (section A) of the installation executable into a store file
    // of this run's own beside the driver, made exclusively, which it then puts in place under
    // the store path by rename. The run keeps that file open and Load reads the manifest
    // through it: another run started from the same folder may put its own store at the store
    // path at any moment. False only when the installation executable cannot be read.
    bool Unpack(const CPackageLocator& locator, int position, int size);
    // Reads the whole manifest, writes the message catalogues and plugins beside the driver
    // (each put in place by rename) and loads the plugin libraries from the files this run
    // wrote. After Unpack the manifest is read through the run's own store file (a store that
    // could not be made reads as empty); without Unpack, from the file at the store path. False
    // when the plugins folder cannot be made (the items after the plugins then keep their
    // defaults) or the package is corrupt (IsCorrupt): among others, a store that opened but
    // whose index does not parse in full (ItemStore::LoadIndex). files may be null.
    bool Load(CLocalizedFiles* files);

    // Where this package's message catalogues lie in the run's own store, by language, and the
    // store itself: what the run's translations are read from (an empty set without Unpack).
    struct Catalogues {
        std::shared_ptr<FILE> store;
        std::map<std::string, BlobRef> blocks;
    };
    Catalogues GetCatalogues() const { return Catalogues{storeFile, catalogueBlocks}; }

    // Caps that real packages never approach; past one the installer is taken as corrupt.
    // The unpacked manifest store, and the bytes Load writes beside the driver (plugins and
    // catalogues together). The store's own caps (items, bytes of all its blocks) are in
    // ItemStore.
    static constexpr int64_t kMaxStoreSize = 64 * 1024 * 1024;
    static constexpr int64_t kMaxWrittenBytes = 64 * 1024 * 1024;
    // True once the package was found damaged or past one of the caps: by Unpack (section A
    // does not inflate whole, the trailer's sections do not fit together), by Load (a block
    // not read whole, a cap passed) or by the engine (the documents section); nothing more is
    // written beside the driver after that, and the start-up shows its corrupt-installer box.
    bool IsCorrupt() const { return !corruptReason.empty(); }
    // Why, as a log line without its line end.
    const std::string& GetCorruptReason() const { return corruptReason; }
    // Takes the package as corrupt (the first reason is kept and logged).
    void MarkCorrupt(const std::string& why);

    // The folder beside the driver that could not be written (the store, the documents, the
    // plugins or catalogues could not be created there); empty while nothing failed. The
    // start-up shows a box that names it instead of a wizard over a package it could not read.
    const std::string& GetUnwritableFolder() const { return unwritableFolder; }
    void MarkUnwritable(const std::string& folder);

    // Where Load reports what it skipped (names that would leave their folder, files it could
    // not write); each line ends in "\n". The engine points it at the run log; unset, the lines
    // go to standard error.
    std::function<void(const std::string& line)> logLine;

    const std::string& GetStorePath() const { return storePath; }

    std::string GetName() const { return name; }
    std::string GetProductVersion() const { return productVersion; }
    std::string GetPackagerVersion() const { return packagerVersion; }
    std::string GetLaunchPage() const { return launchPage; }
    std::string GetHelpURL() const { return helpURL; }
    std::string GetDefaultPackageFolder() const { return defaultPackageFolder; }
    std::string GetManufacturerEmail() const { return manufacturerEmail; }
    std::string GetPostInstallScript() const { return postInstallScript; }
    std::string GetDefaultLanguage() const { return defaultLanguage; }
    std::string GetIdText() const;
    const PackageImage& GetImage(int number) const;

    // 1. store path
    std::string storePath;
    // 2. texts
    std::string name;
    std::string productVersion;
    std::string packagerVersion;
    std::string launchPage;
    std::string spareText1027;
    std::string helpURL;
    std::string defaultPackageFolder;
    std::string spareText1050;
    // 3. documents
    PackageFile licence;
    PackageFile readme;
    PackageFile introFile;
    // 4.
    bool installationNotes = false;
    bool postInstallAfterConfig = false;
    // 5. helper files
    PackageFile testScript;
    PackageFile encodedTestFile;
    PackageFile setupScript;
    PackageFile untarHelper;
    PackageFile fifthHelper;
    // 6. numbers
    int packageId = 0;
    int entryCount = 0;
    int totalBytes = 0;
    // 7. flags
    bool encodedFiles = false;
    bool allBinary = false;
    bool uploadAsArchive = false;
    bool postInstallInteractive = false;
    bool permissionsWarning = false;
    bool useServerPermissions = false;
    bool packageFolderChangeable = false;
    bool localInstallOffered = true;
    bool ownNameOnSidePicture = false;
    bool removePreviousHtaccess = false;
    // 8.
    std::string manufacturerEmail;
    std::string postInstallScript;
    // 9. configuration files
    std::vector<PackageFile> configFiles;
    std::vector<std::string> configPermissions;
    std::vector<std::string> configDigests;
    // 10.
    std::string defaultLanguage;
    std::vector<std::string> languages;
    // 11.
    bool permissionsInOneSweep = false;
    // 12.
    std::vector<std::pair<std::string, std::string>> permissionPairs;
    // 13.
    std::map<int, PackageImage> pictures;
    // 14. opaque values: 1028 kept as exactly 32 bytes and 1029 as 16 (zero-padded), 1030 whole
    std::string opaque1028;
    std::string opaque1029;
    std::string opaque1030;

private:
    bool unpacked = false;                            // Unpack ran: the manifest is read only through storeFile
    std::shared_ptr<FILE> storeFile;                  // the run's own store, open for reading
    std::map<std::string, BlobRef> catalogueBlocks;   // the catalogues written, by language
    std::string corruptReason;
    std::string unwritableFolder;
    int64_t writtenBytes = 0;  // plugins and catalogues written by Load

    void Log(const std::string& line) const;
    // A store Load refused goes from beside the driver, where a later run, or a look at the
    // folder, could take it for a manifest.
    void ForgetDamagedStore();
    // Checks the caps before bytes more are written beside the driver; false (and the package
    // corrupt) past one.
    bool MayWrite(const ItemStore& store, size_t bytes);
    void ReadImages(ItemStore& store);
    void ReadImage(ItemStore& store, int number);
    // Takes a document larger than a window ever shows (CLocalizedFiles::kMaxTextSize) as
    // damage, without reading it.
    void ReadDocument(ItemStore& store, uint32_t nameKey, uint32_t contentKey, PackageFile* file);
    void ReadHelperFile(ItemStore& store, uint32_t key, PackageFile* file);
    bool WritePlugins(ItemStore& store);
    bool WritePlugin(ItemStore& store, const StoreItem& plugin, const std::string& pluginsFolder);
    void WriteCatalogues(ItemStore& store);
    void ReadPermissionPairs(ItemStore& store);
    void ReadConfigurationLists(ItemStore& store);
};
