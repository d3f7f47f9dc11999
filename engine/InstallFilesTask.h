#pragma once
// Puts the package's application archive (section B) on the target: task 0 uploads it to the FTP
// server through the pool of parallel connections and sets the permissions of what it sent;
// task 1 writes it into the local install folder. Both check the archive's first walk, take the
// target's journal and keep the files the install replaces. Run by CInstallThread's dispatch.
#include <memory>
#include <vector>
#include <wx/string.h>

#include "engine/TaskContext.h"
#include "engine/TidyTask.h"
#include "records/TargetSettings.h"

class archive;
class CTargetChanges;
class CItemList;
struct PackageWalkSummary;

class CInstallFilesTask : public CTaskBase {
public:
    explicit CInstallFilesTask(ITaskContext& context) : CTaskBase(context), tidy(context) {}

    bool UploadPackage();
    bool UploadFiles(archive* reader, std::shared_ptr<const CItemList>* items);
    bool SetPackagePermissions(const std::shared_ptr<const CItemList>& items);
    bool ExtractPackage(archive* reader);
    // The "settings changed" question of both: when this run changed another target (or the
    // registry holds entries of targetType made for one), asks whether to delete them; on Yes
    // each such target is put back by its journal (DeleteEarlierTargetFiles). The registry's
    // entries are dropped whatever the answer; on No the other targets' journals stay for a
    // later run.
    void AskAboutEarlierTarget(int targetType, const TargetSettings& current);
    void DeleteEarlierTargetFiles(const std::vector<CTargetChanges*>& earlier);
    // After the first walk of the archive: false (and a report with the code) when the reader
    // refused an entry name, so nothing is sent or written.
    // It also refuses entries that are neither files nor folders (links, devices).
    bool CheckRefusedEntries(const PackageWalkSummary& walk, int messageCode);
    // After the first walk: false when the walk met damage (not reported here: the caller says
    // it cannot read the archive), and false with a report of its own when the package is past
    // the 2 GiB limit, holds refused entries (CheckRefusedEntries) or holds no file at all.
    bool CheckWalk(const PackageWalkSummary& walk, int files, int messageCode);
    // Marks the package folder, when this run made it, for removal by the tidy and the rollback
    // (which remove it only when it is empty): a refused install leaves no empty folder.
    void LetTidyRemovePackageFolder();
    bool CheckUnsupportedEntries(const PackageWalkSummary& walk, int messageCode);
    // False (and a report with the code) when the package folder name would leave the install
    // folder (".." or an absolute name).
    bool CheckPackageFolder(int messageCode);
    // PrepareTargetJournal of the tidy for an upload or extraction, reporting with the message
    // code.
    bool PrepareJournalForInstall(int messageCode);
    // Reports that the package's archive is of no format the readers know.
    void ReportUnknownFormat(int messageCode);

private:
    // One run of the extraction's second walk, in named steps (InstallFilesTask.cpp).
    class Extraction;

    // The journal, the kept files (its record of the levels it made lasts the whole
    // extraction) and the removal of an earlier target's files.
    CTidyTask tidy;
};
