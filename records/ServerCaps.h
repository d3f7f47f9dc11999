#pragma once
// What the install target allows, as the remote setup tests and the server probe found it.
// A plain record copied by value: every writer takes a copy of the engine's record, changes
// the copy and stores the whole copy back; readers work on copies.
#include <cstdint>
#include <cstring>
#include <string>

struct ServerCaps {
    // The five FTP account results and the "SITE chmod" results (remote setup tests).
    bool folderCreated = false;
    bool fileUploaded = false;
    bool folderRemoved = false;
    bool fileDeleted = false;
    bool overwriteWorks = false;
    bool chmodQuoted = false;
    bool chmodTested = false;
    // Answers of the setup script (probe).
    bool threadSafe = false;
    bool cgi = false;
    bool debug = false;
    bool safeMode = false;
    bool loadersPresent = false;
    bool loadersLoaded = false;
    bool gzip = false;
    bool unzip = false;
    bool dynamicLoading = false;
    bool extensionDirExists = false;
    bool urlOpen = false;
    bool canWrite = false;
    bool canAppend = false;
    bool chmodWorks = false;
    bool badExtensionDbg = false;
    bool badExtensionIxed = false;
    char serverSoftware[100] = {};
    char systemName[10] = {};
    char machine[10] = {};
    char uname[1024] = {};
    char phpVersionText[256] = {};
    char extensionDir[256] = {};
    char fileMode[4] = {};
    char folderMode[4] = {};
    int32_t loaderMajor = 0;
    int32_t loaderMinor = 0;
    int32_t phpMajor = 0;
    int32_t phpMinor = 0;
    int32_t phpRelease = 0;

    // Every field zero, then the file mode "644" and the folder mode "755".
    void Reset()
    {
        *this = ServerCaps();
        SetText(fileMode, "644");
        SetText(folderMode, "755");
    }

    // Copies text into a fixed field, cut to fit and always NUL-terminated.
    template <size_t N>
    static void SetText(char (&field)[N], const std::string& text)
    {
        const size_t n = text.size() < N - 1 ? text.size() : N - 1;
        std::memcpy(field, text.data(), n);
        field[n] = '\0';
    }
};
