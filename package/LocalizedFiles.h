#pragma once
// The package's documents (licence, readme, intro file) in several languages. They travel
// as a tar.gz section of the installation executable with one folder per language under
// "locale-files/"; the engine extracts them once at start-up beside the driver and later
// asks for a document's text in a language, falling back to the two-letter form of the
// language, to another region of it, and then to the package's default language.
#include <string>
#include <vector>

class CLocalizedFiles {
public:
    CLocalizedFiles();
    ~CLocalizedFiles();

    // Extracts the tar.gz of size bytes from position in installerPath below folder (the
    // driver's folder; a separator is added when it has none). Only entries under
    // "locale-files/" are written. Every file is written under a temporary name and renamed
    // when complete, so a short copy never stands under the document's name. False when
    // the section cannot be opened (another tar.gz reader is open, the file is missing) or
    // a file cannot be created or written; true when the walk reached its end.
    bool Extract(const std::string& installerPath, int position, int size, const std::string& folder);

    void SetDefaultLanguage(const std::string& language);
    const std::string& GetDefaultLanguage() const { return defaultLanguage; }

    // The path of document name in the best language folder: language itself, then its
    // first two characters, then each listed language with those two characters. On false
    // path holds the last candidate tried.
    bool FindFile(const std::string& name, const std::string& language, std::string* path) const;

    // The document's text in the language (when not empty and found there), else in the
    // default language. False when neither has it, or when the file found cannot be read.
    bool GetText(const std::string& language, const std::string& name, std::string* text) const;

    // "<folder>/locale-files/" after a successful open of the section; empty before.
    const std::string& GetBaseFolder() const { return baseFolder; }
    // Languages named by the section's folder entries, in archive order.
    const std::vector<std::string>& GetLanguages() const { return languages; }

private:
    std::string baseFolder;
    std::string defaultLanguage;
    std::vector<std::string> languages;
};

// The number of times c occurs in text.
int CountChar(const std::string& text, char c);
