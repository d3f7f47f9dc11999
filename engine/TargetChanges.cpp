#include "engine/TargetChanges.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/Paths.h"
#include "platform/Utf8.h"

namespace {

// Flushes the file system that holds a local target, so that every file the install wrote is
// on disk before a commit line says so: a power cut then never leaves a committed journal over
// files that were still only in memory. One call for the whole install, rather than one per file.
void SyncLocalTarget(const TargetSettings& target)
{
    const std::string folder = paths::ToForward(ToUtf8(target.GetLocalFolder()));
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        ::sync();
        return;
    }
    if (::syncfs(fd) != 0)
        ::sync();
    ::close(fd);
}

}  // namespace

CTargetChanges::CTargetChanges(const TargetSettings& place) : target(place), id(place.GetTargetId()) {}

TargetSettings CTargetChanges::Target() const
{
    std::lock_guard<std::mutex> hold(lock);
    return target;
}

void CTargetChanges::UpdateLogin(const TargetSettings& current)
{
    if (current.GetTargetId() != id)
        return;
    std::lock_guard<std::mutex> hold(lock);
    target = current;
}

bool CTargetChanges::Lock()
{
    std::lock_guard<std::mutex> hold(lock);
    if (targetLock && targetLock->IsHeld())
        return true;
    auto fresh = std::make_unique<CTargetLock>();
    if (!fresh->Acquire(target)) {
        lockError = fresh->GetError();
        return false;
    }
    lockError = 0;
    targetLock = std::move(fresh);
    const State now = state.load();
    if (now == State::Unlocked || now == State::Finished)
        state = State::Locked;
    return true;
}

bool CTargetChanges::IsLocked() const
{
    std::lock_guard<std::mutex> hold(lock);
    return targetLock && targetLock->IsHeld();
}

bool CTargetChanges::Open(const std::string& place, const std::string& product, const std::string& workFolder)
{
    if (!journal.Open(Target(), place, product))
        return false;
    {
        std::lock_guard<std::mutex> hold(lock);
        openedPlace = place;
        openedProduct = product;
    }
    kept.SetJournal(&journal);
    // The run's work folder is where it keeps what it moves aside: the journal knows it before
    // anything is kept there, whoever makes it.
    if (!workFolder.empty() && !journal.Append(JournalOp::WorkFolder, workFolder))
        return false;
    state = journal.IsCommitted() ? State::Committed : State::Journaled;
    return true;
}

bool CTargetChanges::Reopen()
{
    if (journal.IsOpen())
        return true;
    std::string place;
    std::string product;
    {
        std::lock_guard<std::mutex> hold(lock);
        place = openedPlace;
        product = openedProduct;
    }
    if (!journal.Open(Target(), place, product))
        return false;
    kept.SetJournal(&journal);
    return true;
}

void CTargetChanges::SetTakenOverWorkFolders(const std::vector<wxString>& folders)
{
    std::lock_guard<std::mutex> hold(lock);
    takenOverWorkFolders = folders;
}

std::vector<wxString> CTargetChanges::GetTakenOverWorkFolders() const
{
    std::lock_guard<std::mutex> hold(lock);
    return takenOverWorkFolders;
}

void CTargetChanges::ForgetTakenOverWorkFolder(const wxString& path)
{
    std::lock_guard<std::mutex> hold(lock);
    takenOverWorkFolders.erase(std::remove(takenOverWorkFolders.begin(), takenOverWorkFolders.end(), path),
                               takenOverWorkFolders.end());
}

bool CTargetChanges::Commit()
{
    if (journal.IsCommitted())
        return true;
    if (const TargetSettings place = Target(); !place.IsRemote())
        SyncLocalTarget(place);
    if (!journal.Append(JournalOp::Commit))
        return false;
    // On disk before anything it allows (letting go of the originals) begins.
    journal.Sync();
    wasCommitted = true;
    state = State::Committed;
    return true;
}

bool CTargetChanges::IsCommitted() const { return wasCommitted.load() || journal.IsCommitted(); }

void CTargetChanges::BeginUndo() { state = State::Undoing; }

void CTargetChanges::Finish()
{
    if (journal.IsCommitted())
        wasCommitted = true;
    journal.Finish();
    kept.Clear();
    {
        std::lock_guard<std::mutex> hold(lock);
        takenOverWorkFolders.clear();
    }
    state = State::Finished;
}

void CTargetChanges::KeepForNextRun()
{
    journal.Close();
    if (state.load() == State::Undoing)
        state = State::Journaled;
}

bool CTargetChanges::HasChangesToUndo(bool withCommitted) const
{
    const State now = state.load();
    if (now == State::Committed)
        return withCommitted;
    return (now == State::Journaled || now == State::Undoing) && (withCommitted || !IsCommitted());
}
