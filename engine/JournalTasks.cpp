// What a run does with the journal an earlier run left at its target, before it changes anything
// there: a journal whose install was committed has its kept files let go; an unfinished one is
// put back (the target becomes what it was before that run) or taken over, as the user chooses;
// a damaged one is moved aside and never acted on. The plan comes from the journal alone, and
// every path of it is checked to lie inside the target before anything touches it.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <stdio.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>
#include <unordered_set>
#include <wx/intl.h>

#include "engine/Installer.h"
#include "engine/InstallThread.h"
#include "package/Package.h"
#include "platform/Paths.h"
#include "platform/Utf8.h"
#include "records/RunLog.h"
#include "records/TargetJournal.h"
#include "transfer/TransferClient.h"

namespace {

std::string LocalBase(const TargetSettings& target)
{
    std::string base = paths::ToForward(ToUtf8(target.GetLocalFolder()));
    if (base.empty() || base.back() != '/')
        base += '/';
    return base;
}

// Whether every level of relative above its last lies in base as a real folder, not through a
// link: a link planted in the target would otherwise lead a removal anywhere on the disk.
bool PlainLevels(const std::string& base, const std::string& relative)
{
    for (size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1)) {
        struct stat st{};
        if (::lstat((base + relative.substr(0, slash)).c_str(), &st) != 0)
            return errno == ENOENT;  // nothing below a missing level is there to touch
        if (!S_ISDIR(st.st_mode))
            return false;
    }
    return true;
}

bool LocalPresent(const std::string& path)
{
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string CInstallThread::TargetFolderURL(const TargetSettings& target)
{
    std::string url = ToUtf8(target.GetFTPURL());
    if (url.empty() || url.back() != '/')
        url += '/';
    return url;
}

int CInstallThread::JournalPathState(CTransferClient& client, const TargetSettings& target, const std::string& relative)
{
    if (!target.IsRemote()) {
        const std::string base = LocalBase(target);
        if (!PlainLevels(base, relative))
            return -1;
        return LocalPresent(base + relative) ? 1 : 0;
    }
    const std::string url = TargetFolderURL(target);
    // RNFR answers whether the name is there without a listing; a final refusal says it is not,
    // a server that cannot be reached says nothing.
    if (client.SendCommands(url, {"RNFR " + relative}, HandleUse::Kept) == kTransferOk)
        return 1;
    const int response = client.GetResponseCode();
    return response >= 500 && response <= 599 ? 0 : -1;
}

bool CInstallThread::RemoveJournalPath(CTransferClient& client, const TargetSettings& target,
                                       const std::string& relative, bool folder)
{
    if (!target.IsRemote()) {
        const std::string base = LocalBase(target);
        if (!PlainLevels(base, relative)) {
            Log("Not removing " + FromUtf8(base + relative) + ": a level above it is not a folder\n");
            return false;
        }
        const std::string path = base + relative;
        // Neither call follows a link in the way, and rmdir removes only an empty folder.
        if ((folder ? ::rmdir(path.c_str()) : ::unlink(path.c_str())) == 0 || errno == ENOENT)
            return true;
        if (folder && (errno == ENOTEMPTY || errno == EEXIST)) {
            // Something that is not the run's own is in it: it stays, with the folder.
            Log("Leaving the folder " + FromUtf8(path) + ": it holds files this installer did not make\n");
            return true;
        }
        Log("Error deleting " + FromUtf8(path) + ": " + FromUtf8(std::strerror(errno)) + "\n");
        return false;
    }
    const std::string url = TargetFolderURL(target);
    const int rc = folder ? client.RemoveDir(url, relative, HandleUse::Kept) : client.DeleteFile(url, relative, HandleUse::Kept);
    if (rc == kTransferOk)
        return true;
    if (folder && client.CheckDir(url, relative, HandleUse::Kept) == kTransferOk) {
        Log("Leaving the folder " + FromUtf8(relative) + ": it could not be removed (not empty?)\n");
        return true;
    }
    if (JournalPathState(client, target, relative) == 0)
        return true;
    Log("Error deleting " + FromUtf8(relative) + ", FTP response: " + FromUtf8(client.GetLastReply()) + "\n");
    return false;
}

bool CInstallThread::RemoveJournalWorkFolder(CTransferClient& client, const TargetSettings& target,
                                             const std::string& relative)
{
    if (target.IsRemote())
        return RemoveRemoteWorkFolder(client, TargetFolderURL(target), relative);
    const std::string base = LocalBase(target);
    if (!PlainLevels(base, relative)) {
        Log("Not removing " + FromUtf8(base + relative) + ": a level above it is not a folder\n");
        return false;
    }
    return RemoveLocalWorkFolder(base + relative);
}

bool CInstallThread::RemoveJournalKeptFolders(CTransferClient& client, const TargetSettings& target,
                                              const JournalContents& journal)
{
    std::vector<std::string> levels;
    for (const JournalEntry& entry : journal.entries)
        if (entry.op == JournalOp::KeptLevel)
            levels.push_back(entry.path);
    // Deepest first, so each is empty when its turn comes.
    std::stable_sort(levels.begin(), levels.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    bool result = true;
    for (const std::string& level : levels)
        result = RemoveJournalPath(client, target, level, true) && result;
    for (const std::string& work : journal.WorkFolders())
        result = RemoveJournalWorkFolder(client, target, work) && result;
    return result;
}

bool CInstallThread::PutBackJournal(CTransferClient& client, const JournalContents& journal)
{
    const TargetSettings target = engine->GetTargetSettings();
    const std::vector<JournalEntry> kept = journal.KeptFiles();
    std::unordered_set<std::string> keptPaths;
    for (const JournalEntry& entry : kept)
        keptPaths.insert(entry.path);
    Log(wxString::Format("Putting back the earlier install: %i files kept, %i entries\n", static_cast<int>(kept.size()),
                         static_cast<int>(journal.entries.size())));
    bool result = true;
    if (!journal.undoBegun) {
        const std::vector<std::string> work = journal.WorkFolders();
        // What the earlier run wrote goes first, newest first; then its folders, when empty.
        for (JournalOp op : {JournalOp::File, JournalOp::Folder}) {
            for (auto it = journal.entries.rbegin(); it != journal.entries.rend(); ++it) {
                if (StopRequested())
                    return false;
                if (it->op != op || JournalContents::InFolders(it->path, work))
                    continue;
                if (op == JournalOp::File && keptPaths.count(it->path)) {
                    // An original whose kept copy is not there was never moved: what stands at
                    // its name is the user's own file.
                    const JournalEntry& original =
                        *std::find_if(kept.begin(), kept.end(), [&](const JournalEntry& k) { return k.path == it->path; });
                    const int copy = JournalPathState(client, target, original.keptPath);
                    if (copy == 0)
                        continue;
                    if (copy < 0) {
                        result = false;
                        continue;
                    }
                }
                result = RemoveJournalPath(client, target, it->path, op == JournalOp::Folder) && result;
            }
        }
        // Only once nothing of the earlier run's own is left may the originals go back.
        if (!result || !engine->GetJournal()->Append(JournalOp::Undo)) {
            Log("The earlier install's files could not all be removed; nothing was put back.\n");
            return false;
        }
    }
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        if (StopRequested())
            return false;
        bool back = false;
        if (target.IsRemote()) {
            back = client.SendCommands(TargetFolderURL(target), {"RNFR " + it->keptPath, "RNTO " + it->path}, HandleUse::Kept) ==
                   kTransferOk;
        } else {
            const std::string base = LocalBase(target);
            back = PlainLevels(base, it->keptPath) && PlainLevels(base, it->path) &&
                   ::renameat2(AT_FDCWD, (base + it->keptPath).c_str(), AT_FDCWD, (base + it->path).c_str(),
                               RENAME_NOREPLACE) == 0;
        }
        if (back)
            continue;
        // No kept copy: it went back in an earlier try, or it was never moved.
        if (JournalPathState(client, target, it->keptPath) == 0)
            continue;
        Log("Could not put back " + FromUtf8(it->path) + "; the earlier copy stays at " + FromUtf8(it->keptPath) +
            "\n");
        result = false;
    }
    if (!result) {
        Log("Some files that were there before the earlier install could not be put back.\n");
        return false;
    }
    return RemoveJournalKeptFolders(client, target, journal);
}

bool CInstallThread::LetGoJournal(CTransferClient& client, const JournalContents& journal)
{
    const TargetSettings target = engine->GetTargetSettings();
    const std::vector<JournalEntry> kept = journal.KeptFiles();
    Log(wxString::Format("Removing %i files an earlier finished install replaced\n", static_cast<int>(kept.size())));
    bool result = true;
    for (const JournalEntry& entry : kept) {
        if (StopRequested())
            return false;
        result = RemoveJournalPath(client, target, entry.keptPath, false) && result;
    }
    return result && RemoveJournalKeptFolders(client, target, journal);
}

bool CInstallThread::PrepareTargetJournal(CTransferClient& client, const std::function<void(const wxString&)>& fail)
{
    if (engine->IsJournalOpen())
        return true;
    const TargetSettings target = engine->GetTargetSettings();
    if (!engine->LockTarget()) {
        fail(TargetLockFailureText());
        return false;
    }
    const std::string file = CTargetJournal::FileFor(target);
    JournalContents earlier;
    std::string why;
    // A finished install's journal is needed only for what it kept: the lines of every file it
    // made are read again only for one that did not finish.
    CTargetJournal::ReadResult read = CTargetJournal::Read(file, &earlier, &why, false);
    if (read == CTargetJournal::ReadResult::Sound && !earlier.committed)
        read = CTargetJournal::Read(file, &earlier, &why);
    if (read == CTargetJournal::ReadResult::Damaged) {
        // Nothing of it is acted on; it is moved aside so this run can keep a journal of its own.
        const std::string aside = file + ".damaged-" + std::to_string(static_cast<long long>(std::time(nullptr)));
        const bool moved = std::rename(file.c_str(), aside.c_str()) == 0;
        Log("The journal " + FromUtf8(file) + " of an earlier install of this target is damaged (" + FromUtf8(why) +
            "); nothing it names was changed" + (moved ? "; it was moved to " + FromUtf8(aside) : wxString()) + "\n");
        dialogs::Box box;
        box.caption = engine->GetDialogTitle();
        box.text = wxString::Format(_("The record of an earlier installation into this place is damaged and cannot "
                                      "be used:\n%s\n\nNothing it names has been changed. Files that installation "
                                      "kept aside may still be in its work folder."),
                                    FromUtf8(why)) +
                   (moved ? "\n\n" + wxString::Format(_("The record was moved to:\n%s"), FromUtf8(aside)) : wxString());
        box.buttons = dialogs::Buttons::Ok;
        box.icon = dialogs::Icon::Exclamation;
        AskUser(box);
        if (!moved) {
            fail(box.text);
            return false;
        }
    }
    if (read == CTargetJournal::ReadResult::Sound) {
        if (!engine->OpenJournal()) {
            fail(JournalFailureText(file));
            return false;
        }
        const std::vector<JournalEntry> kept = earlier.KeptFiles();
        // Whether anything of that run's install is still there (newest first, up to the first
        // one found): a run that was refused before it wrote, or whose tidy removed what it
        // made, leaves nothing to ask about. Only an unfinished install asks: a finished one's
        // tidy is completed whatever is there, and a target its files have gone from would cost
        // a command per file for nothing.
        bool madeAnything = !kept.empty();
        const std::vector<std::string> work = earlier.WorkFolders();
        for (auto it = earlier.entries.rbegin(); !earlier.committed && !madeAnything && it != earlier.entries.rend();
             ++it)
            madeAnything = (it->op == JournalOp::File || it->op == JournalOp::Folder) &&
                           !JournalContents::InFolders(it->path, work) &&
                           JournalPathState(client, target, it->path) != 0;
        bool finished = false;
        if (earlier.committed) {
            // That install was whole: what it replaced may go, as its own tidy would have done.
            Log("An earlier install of this target finished; its tidy is completed now.\n");
            finished = LetGoJournal(client, earlier);
        } else if (!madeAnything) {
            // A check, or a refused install, that left at most its work folder.
            Log("An earlier run of this target left nothing but its work folder; it is removed now.\n");
            finished = RemoveJournalKeptFolders(client, target, earlier);
        } else if (AskPutBack(earlier, kept.size())) {
            finished = PutBackJournal(client, earlier);
            if (!finished) {
                if (!StopRequested())
                    fail(_("Not everything of the earlier installation could be put back. Nothing more "
                                    "has been changed; the record of it is kept, so the next try goes on where "
                                    "this one stopped.\n\nThe run log names what could not be put back."));
                engine->GetJournal()->Close();
                return false;
            }
            Log("The earlier install was put back.\n");
        } else {
            Log(wxString::Format("The earlier install of this target is taken over: %i files it kept\n",
                                 static_cast<int>(kept.size())));
            engine->TakeOverJournal(earlier);
            return true;
        }
        if (!finished) {
            if (!StopRequested())
                fail(_("The files an earlier installation left in this place could not all be removed. "
                                "Nothing of this installation has been changed; please try again.\n\nThe run log "
                                "names what could not be removed."));
            engine->GetJournal()->Close();
            return false;
        }
        engine->GetJournal()->Finish();
    }
    if (!engine->OpenJournal()) {
        fail(JournalFailureText(file));
        return false;
    }
    return true;
}

bool CInstallThread::AskPutBack(const JournalContents& earlier, size_t keptCount)
{
    const wxString product = FromUtf8(earlier.product);
    const wxString place = FromUtf8(earlier.place);
    wxString text = wxString::Format(_("An earlier installation of %s into\n%s\ndid not finish."), product, place) + "\n\n";
    if (keptCount > 0) {
        text += wxString::Format(_("%i files that were there before it are kept in\n%s"), static_cast<int>(keptCount),
                                 FromUtf8(engine->GetKeptFiles()->GetKeptFolder().empty()
                                              ? std::string()
                                              : engine->GetKeptFiles()->GetKeptFolder())) +
                "\n\n";
    }
    text += _("Yes puts everything back now, as it was before that installation.\nNo goes on from it: this "
              "installation puts everything back if it is cancelled, and lets the earlier files go once it has "
              "finished.") +
            "\n\n" + _("Put everything back now?");
    Log("Asking whether to put back the earlier install.\n");
    dialogs::Box box;
    box.caption = engine->GetDialogTitle();
    box.text = text;
    box.buttons = dialogs::Buttons::YesNo;
    // Either answer keeps the user's files; going on is what an unanswered box does.
    box.defaultAnswer = dialogs::Answer::No;
    box.icon = dialogs::Icon::Question;
    const bool yes = AskUser(box) == dialogs::Answer::Yes;
    Log(yes ? "Answer: put back.\n" : "Answer: go on.\n");
    return yes;
}

wxString CInstallThread::TargetLockFailureText()
{
    const int error = engine->GetLockError();
    if (error == 0) {
        Log("Another run is installing into this target.\n");
        return _("Another copy of this installer is installing into the same place.\n\nPlease wait until it has "
                 "finished, then try again.");
    }
    Log("The target's lock could not be made in " + CInstaller::RunRecordsFolder() + ": " +
        FromUtf8(std::strerror(error)) + "\n");
    return RecordsFolderText(CInstaller::RunRecordsFolder(), error);
}

wxString CInstallThread::JournalFailureText(const std::string& file)
{
    return RecordsFolderText(FromUtf8(file), errno);
}

wxString CInstallThread::RecordsFolderText(const wxString& where, int error)
{
    return wxString::Format(_("This installer cannot write to the folder where it keeps the record of each "
                              "installation:\n%s\n%s\n\nWithout that record nothing could be put back, so nothing "
                              "has been changed."),
                            where, FromUtf8(std::strerror(error)));
}
