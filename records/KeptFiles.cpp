#include "records/KeptFiles.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Utf8.h"
#include "records/TargetLock.h"

namespace {

// A name may hold any byte but NUL; the store's fields are separated by tabs and lines.
std::string Encode(const std::string& text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0x0F];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string Decode(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        out.push_back(Decode(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
        if (tab == std::string::npos)
            return out;
        start = tab + 1;
    }
}

}  // namespace

void CKeptFiles::AddFile(const KeptFile& file)
{
    std::lock_guard<std::mutex> hold(lock);
    files.push_back(file);
    AppendLocked("F", file);
}

void CKeptFiles::AddFolder(const KeptFile& folder)
{
    std::lock_guard<std::mutex> hold(lock);
    for (const KeptFile& f : folders)
        if (f.targetType == folder.targetType && f.keptPath == folder.keptPath)
            return;
    folders.push_back(folder);
    AppendLocked("D", folder);
}

bool CKeptFiles::IsKept(int targetType, const std::string& path) const
{
    std::lock_guard<std::mutex> hold(lock);
    for (const KeptFile& f : files)
        if (f.targetType == targetType && f.path == path)
            return true;
    return false;
}

std::vector<KeptFile> CKeptFiles::GetFiles() const
{
    std::lock_guard<std::mutex> hold(lock);
    return files;
}

std::vector<KeptFile> CKeptFiles::GetFolders() const
{
    std::lock_guard<std::mutex> hold(lock);
    return folders;
}

void CKeptFiles::ForgetFile(int targetType, const std::string& path)
{
    std::lock_guard<std::mutex> hold(lock);
    for (auto it = files.begin(); it != files.end(); ++it) {
        if (it->targetType == targetType && it->path == path) {
            files.erase(it);
            dirty = true;
            return;
        }
    }
}

void CKeptFiles::ForgetFolder(int targetType, const std::string& keptPath)
{
    std::lock_guard<std::mutex> hold(lock);
    for (auto it = folders.begin(); it != folders.end(); ++it) {
        if (it->targetType == targetType && it->keptPath == keptPath) {
            folders.erase(it);
            dirty = true;
            return;
        }
    }
}

bool CKeptFiles::IsEmpty() const
{
    std::lock_guard<std::mutex> hold(lock);
    return files.empty() && folders.empty();
}

std::string CKeptFiles::GetKeptFolder() const
{
    std::lock_guard<std::mutex> hold(lock);
    return files.empty() ? std::string() : keptFolder;
}

void CKeptFiles::SetKeptFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> hold(lock);
    keptFolder = folder;
    SaveLocked();
}

void CKeptFiles::SetStoreFile(const std::string& path)
{
    std::lock_guard<std::mutex> hold(lock);
    storeFile = path;
    SaveLocked();
}

bool CKeptFiles::Load(const std::string& path, const TargetSettings& target)
{
    std::lock_guard<std::mutex> hold(lock);
    files.clear();
    folders.clear();
    keptFolder.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = Fields(line);
        if (f.empty())
            continue;
        if (f[0] == "K" && f.size() == 2) {
            if (!f[1].empty())
                keptFolder = f[1];
            continue;
        }
        if (f.size() != 4 || (f[0] != "F" && f[0] != "D"))
            continue;
        KeptFile entry;
        entry.targetType = std::atoi(f[1].c_str());
        entry.path = f[2];
        entry.keptPath = f[3];
        entry.target = target;
        (f[0] == "F" ? files : folders).push_back(entry);
    }
    return true;
}

std::string CKeptFiles::StoreFileFor(const TargetSettings& target)
{
    return CTargetLock::RecordsFolder() + "/" + ToUtf8(target.GetTargetId()) + ".kept";
}

void CKeptFiles::Save()
{
    std::lock_guard<std::mutex> hold(lock);
    if (dirty)
        SaveLocked();
}

void CKeptFiles::AppendLocked(const char* kind, const KeptFile& f)
{
    if (storeFile.empty())
        return;
    // One line more per kept file: rewriting the whole list each time would cost the square of
    // the count on a large overwrite.
    ::mkdir(CTargetLock::RecordsFolder().c_str(), 0700);
    const bool fresh = ::access(storeFile.c_str(), F_OK) != 0;
    std::ofstream out(storeFile, std::ios::binary | std::ios::app);
    if (!out)
        return;
    if (fresh) {
        ::chmod(storeFile.c_str(), 0600);
        out << "K\t" << Encode(keptFolder) << '\n';
    }
    out << kind << '\t' << f.targetType << '\t' << Encode(f.path) << '\t' << Encode(f.keptPath) << '\n';
}

void CKeptFiles::SaveLocked()
{
    dirty = false;
    if (storeFile.empty())
        return;
    if (files.empty() && folders.empty()) {
        ::unlink(storeFile.c_str());
        return;
    }
    ::mkdir(CTargetLock::RecordsFolder().c_str(), 0700);
    // Written beside and renamed over the old one, so a crash leaves the old list or the new one.
    const std::string temporary = storeFile + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return;
        out << "K\t" << Encode(keptFolder) << '\n';
        for (const KeptFile& f : files)
            out << "F\t" << f.targetType << '\t' << Encode(f.path) << '\t' << Encode(f.keptPath) << '\n';
        for (const KeptFile& f : folders)
            out << "D\t" << f.targetType << '\t' << Encode(f.path) << '\t' << Encode(f.keptPath) << '\n';
        if (!out.flush())
            return;
    }
    ::chmod(temporary.c_str(), 0600);
    std::rename(temporary.c_str(), storeFile.c_str());
}
