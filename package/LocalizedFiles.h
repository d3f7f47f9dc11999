#pragma once
// The package's documents (licence, readme, intro file) in several languages. They travel
// as a tar.gz section of the installation executable with one folder per language under
// "locale-files/"; the engine extracts them once at start-up beside the driver and later
// asks for a document's text in a language, falling back to the two-letter form of the
// language, to another region of it, and then to the package's default language.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CLocalizedFiles {
public:
    CLocalizedFiles();
    ~CLocalizedFiles();
    CLocalizedFiles(const CLocalizedFiles&) = delete;
    CLocalizedFiles& operator=(const CLocalizedFiles&) = delete;

    // The largest document a window is asked to show (a licence, the installation notes, a
    // readme). Real ones run to some tens of kilobytes; 1 MiB is far past them and still
    // quick to lay out. A document past it is damage.
    static constexpr int64_t kMaxTextSize = 1024 * 1024;
    // The most the documents section may write beside the driver, all files together: the
    // cap the manifest's plugins and catalogues have.
    static constexpr int64_t kMaxSectionBytes = 64 * 1024 * 1024;

    // Why the last Extract failed.
    enum class Problem {
        None,
        Damaged,      // the section is damaged or past a cap: the installer is corrupt
        CannotWrite,  // the folder beside the driver could not be written
    };

    // Extracts the tar.gz of size bytes from position in installerPath below folder (the
    // driver's folder; a separator is added when it has none). Only entries under
    // "locale-files/" are taken. The documents are written whole or not at all: into a fresh
    // folder beside "locale-files", made exclusively, which replaces "locale-files" (whatever
    // an earlier package left there, a link included, which is never followed) only once the
    // whole section has been read and checked. False when the section is damaged, holds an
    // entry that cannot be installed (an unsafe name, a link, a name longer than the file system
    // takes), passes a cap, or cannot be written (GetProblem tells which); nothing of it is then
    // left beside the driver.
    // The run keeps a copy of its own of what it extracted, in a file without a name that no
    // other run can see, and reads its documents from there (FindFile, GetText): another run
    // started from the same folder may replace "locale-files" at any moment.
    bool Extract(const std::string& installerPath, int position, int size, const std::string& folder);
    Problem GetProblem() const { return problem; }
    // What went wrong, as a log line without its line end (empty after success).
    const std::string& GetProblemText() const { return problemText; }

    void SetDefaultLanguage(const std::string& language);
    const std::string& GetDefaultLanguage() const { return defaultLanguage; }

    // The path of document name in the best language folder: language itself, then its
    // first two characters, then each listed language with those two characters, among the
    // documents this run extracted. On false path holds the last candidate tried.
    bool FindFile(const std::string& name, const std::string& language, std::string* path) const;

    // The document's text in the language (when not empty and found there), else in the
    // default language, as this run extracted it. False when neither has it, or when the copy
    // found cannot be read.
    bool GetText(const std::string& language, const std::string& name, std::string* text) const;

    // "<folder>/locale-files/" after a successful open of the section; empty before.
    const std::string& GetBaseFolder() const { return baseFolder; }
    // Languages named by the section's folder entries, in archive order.
    const std::vector<std::string>& GetLanguages() const { return languages; }

private:
    // Where a document lies in the run's own copy.
    struct KeptDocument {
        int64_t offset = 0;
        int64_t size = 0;
    };

    // Notes the first problem of an Extract and returns false.
    bool Fail(Problem kind, const std::string& why);
    const KeptDocument* FindDocument(const std::string& name, const std::string& language, std::string* path) const;
    void DropKeptCopy();

    std::string baseFolder;
    std::string defaultLanguage;
    std::vector<std::string> languages;
    Problem problem = Problem::None;
    std::string problemText;
    int keptCopy = -1;  // the run's own copy of the documents, one after another
    std::map<std::string, KeptDocument> documents;  // by path below "locale-files/"
};

// The number of times c occurs in text.
int CountChar(const std::string& text, char c);
