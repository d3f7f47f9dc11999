/*
 * Decides what the configuration tool does, from plain values alone and without touching a window.
 * File states come first: StateOf weighs one edit against the bytes and the listed digest,
 * StatesOf runs it over a whole list, and AnyUnsaved and AllConfigured reduce that list to the
 * flags which the close, launch and recording rules take. The addresses for Launch and for the
 * post-install script share one builder, and EditedText restores line ends after editing. The
 * functions keep no state between calls, so the caller must pass current values each time.
 */
#include "dialogs/ConfiguratorRules.h"

#include "engine/ServiceHosts.h"
#include "platform/UrlText.h"
#include "platform/Utf8.h"
#include "records/ProductSettings.h"
#include "transfer/TaskListener.h"

#include <wx/defs.h>
#include <wx/intl.h>

namespace configtool {

std::string Md5Hex(const std::string& bytes)
{
    unsigned char digest[16];
    md5_digest(bytes.data(), static_cast<int>(bytes.size()), digest);
    return ToUtf8(DigestToLowerHex(digest));
}

wxString ShownText(const std::string& bytes) { return FromUtf8(bytes); }

FileState StateOf(const wxString& edit, const std::string& content, const std::string& listedDigest)
{
    // The edit is tested before the digest, so an unsaved edit wins: with content "a=1" and edit
    // "a=2" the result is Unsaved, whatever digest is listed.
    if (edit != ShownText(content))
        return FileState::Unsaved;
    // The false argument makes the comparison ignore letter case, so a listed "AB12..." matches a
    // computed "ab12...". An empty listed digest cannot equal 32 digits, so such a file counts as
    // Configured.
    return FromUtf8(Md5Hex(content)).IsSameAs(FromUtf8(listedDigest), false) ? FileState::Unconfigured
                                                                             : FileState::Configured;
}

std::vector<FileState> StatesOf(const std::vector<wxString>& edits, const std::vector<std::string>& contents,
                                const std::vector<std::string>& listedDigests)
{
    std::vector<FileState> states;
    // The contents set the number of states, and shorter lists are padded with empty values. A
    // non-empty file without an edit therefore comes out as Unsaved, not as unchanged.
    for (size_t i = 0; i < contents.size(); ++i)
        states.push_back(StateOf(i < edits.size() ? edits[i] : wxString(), contents[i],
                                 i < listedDigests.size() ? listedDigests[i] : std::string()));
    return states;
}

wxString StateText(FileState state)
{
    switch (state) {
    case FileState::Unsaved:
        return _("unsaved");
    case FileState::Configured:
        return _("configured");
    case FileState::Unconfigured:
        break;
    }
    // Standing after the switch, this return also covers a value outside the enumerators, so every
    // path yields a text.
    return _("unconfigured");
}

bool AnyUnsaved(const std::vector<FileState>& states)
{
    for (FileState s : states)
        if (s == FileState::Unsaved)
            return true;
    return false;
}

bool AllConfigured(const std::vector<FileState>& states)
{
    for (FileState s : states)
        if (s != FileState::Configured)
            return false;
    return true;
}

wxString ItemName(const std::string& listedPath)
{
    // For "conf/app.ini" the cut is 4 and the name starts at 5, giving "app.ini". A path without a
    // separator is returned whole, and one that ends in a separator gives an empty name.
    const size_t cut = listedPath.find_last_of("/\\");
    return FromUtf8(cut == std::string::npos ? listedPath : listedPath.substr(cut + 1));
}

bool LaunchEnabled(const std::string& launchPage, bool webServerInUse, const wxString& baseAddress)
{
    return !launchPage.empty() && webServerInUse && !baseAddress.empty();
}

namespace {

// The web-server address, the package folder and "/" when there is one, then path.
wxString BelowPackageFolder(const wxString& webAddress, const wxString& packageFolder, const wxString& path)
{
    // The names go into the address escaped, so that a "#" or "%" in them is part of the path;
    // the web address is escaped as a typed one (which leaves an escaped one as it is).
    wxString address = FromUtf8(urltext::EscapeTypedAddress(ToUtf8(services::WithoutLogin(webAddress)))) +
                       FromUtf8(urltext::EscapePath(ToUtf8(packageFolder)));
    if (!packageFolder.empty())
        address += "/";
    return address + FromUtf8(urltext::EscapePath(ToUtf8(path)));
}

}  // namespace

wxString LaunchAddress(const wxString& webAddress, const wxString& packageFolder, const std::string& launchPage)
{
    // Without this test the result would be a bare folder and page, with no host to open.
    if (webAddress.empty())
        return wxString();
    return BelowPackageFolder(webAddress, packageFolder, FromUtf8(launchPage));
}

bool OpensScriptAfterSave(int doneCode, const std::string& scriptPath, bool interactive, bool afterConfiguration,
                          bool webServerInUse)
{
    return doneCode == stepdone::kConfigSaved && !scriptPath.empty() && interactive && afterConfiguration &&
           webServerInUse;
}

wxString ScriptAddress(const wxString& webAddress, const wxString& packageFolder, const std::string& scriptPath,
                       const wxString& localeName)
{
    wxString address = BelowPackageFolder(webAddress, packageFolder, FromUtf8(scriptPath));
    // The locale is escaped as a query value, not as a path, so that a character such as "&" in it
    // cannot begin another parameter.
    if (!localeName.empty())
        address += "?locale=" + FromUtf8(services::EscapeQueryValue(ToUtf8(localeName)));
    return address;
}

CloseAction OnClose(bool hasFiles, bool anyUnsaved)
{
    return hasFiles && anyUnsaved ? CloseAction::Ask : CloseAction::End;
}

CloseAction AfterCloseQuestion(Answer answer)
{
    switch (answer) {
    case Answer::Yes:
        return CloseAction::SaveThenEnd;
    case Answer::No:
        return CloseAction::End;
    case Answer::Cancel:
        break;
    }
    // Cancel ends up here, and so would a value outside the enumerators: when in doubt the tool
    // stays open and the edits are kept.
    return CloseAction::Stay;
}

LaunchAction OnLaunch(bool anyUnsaved) { return anyUnsaved ? LaunchAction::Ask : LaunchAction::Open; }

LaunchAction AfterLaunchQuestion(Answer answer)
{
    // Any answer but Yes opens the address at once, leaving the edits unsaved.
    return answer == Answer::Yes ? LaunchAction::SaveThenLaunch : LaunchAction::Open;
}

Question QuestionFor(int messageCode)
{
    return messageCode == msgcode::kPasswordForRetrieve || messageCode == msgcode::kPasswordForSave
               ? Question::Password
               : Question::Retry;
}

AfterMessage AfterMessageAnswer(int messageCode, bool accepted)
{
    switch (messageCode) {
    case msgcode::kRetrieveConfigFailed:
    case msgcode::kPasswordForRetrieve:
        return accepted ? AfterMessage::RetryRetrieval : AfterMessage::EndCancelled;
    case msgcode::kSaveConfigFailed:
    case msgcode::kPasswordForSave:
    // The files were saved, the post-install script that belongs to saving failed: a retry
    // saves them again and runs the script again.
    case msgcode::kLoaders:
        return accepted ? AfterMessage::RetrySave : AfterMessage::Idle;
    default:
        break;
    }
    // For an unknown code a refusal ends the tool as cancelled, as for a retrieval; only the save
    // codes above return to idle when refused.
    return accepted ? AfterMessage::Idle : AfterMessage::EndCancelled;
}

std::vector<FileState> SavedStatesOf(const std::vector<std::string>& contents,
                                     const std::vector<std::string>& listedDigests)
{
    // The saved bytes stand in for the edits: nothing differs from what is on the target.
    std::vector<wxString> saved;
    for (const std::string& content : contents)
        saved.push_back(ShownText(content));
    return StatesOf(saved, contents, listedDigests);
}

bool RecordsConfigured(int returnCode, const std::vector<FileState>& states)
{
    // One Unsaved or Unconfigured entry is enough to prevent the record, even when the tool ended
    // normally.
    return returnCode != wxID_CANCEL && AllConfigured(states);
}

namespace {

// Every "\n" of the text follows a "\r", and there is at least one.
bool AllLinesEndInCrLf(const wxString& text)
{
    bool any = false;
    // Starting from 0 makes a "\n" at the very beginning count as a bare one. "a\r\nb" passes,
    // since the last line needs no end; "a\r\nb\n" fails at its second "\n".
    wxUniChar previous = 0;
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
        if (*it == '\n') {
            if (previous != '\r')
                return false;
            any = true;
        }
        previous = *it;
    }
    return any;
}

}  // namespace

wxString EditedText(const wxString& original, const wxString& shownOriginal, const wxString& shownNow)
{
    // Both sides come from the control, so its own changes to line ends cancel out. If "a\r\nb"
    // was loaded and shown as "a\nb", an untouched "a\nb" gives back "a\r\nb".
    if (shownNow == shownOriginal)
        return original;
    // With mixed, bare or no line ends in the original there is no single style to restore, so the
    // control's text is taken as it is.
    if (!AllLinesEndInCrLf(original))
        return shownNow;
    wxString out;
    // The extra sixteenth is only an estimate of the "\r" characters to be added: 1600 characters
    // reserve 1700. A text with more short lines still fits, as the string grows.
    out.reserve(shownNow.length() + shownNow.length() / 16);
    wxUniChar previous = 0;
    for (wxString::const_iterator it = shownNow.begin(); it != shownNow.end(); ++it) {
        // Checking the previous character keeps an existing "\r\n" from becoming "\r\r\n":
        // "a\nb\r\n" turns into "a\r\nb\r\n".
        if (*it == '\n' && previous != '\r')
            out += '\r';
        out += *it;
        previous = *it;
    }
    return out;
}

}  // namespace configtool
