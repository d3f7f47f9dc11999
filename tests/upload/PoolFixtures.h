#pragma once
// Shared pieces of the upload-pool and package-task tests: a small application tree (empty, 1 KB,
// 16383 and 16384 bytes and about 200 KB, each held in memory while it is sent, and 300 KB,
// streamed from the archive), packed as tar.gz or zip at test time; a listener that answers error
// reports the way the progress page does; and a watchdog that fails a test instead of letting it
// hang.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/Utf8.h"
#include "records/TargetSettings.h"
#include "tests/rig/Rig.h"
#include "upload/FTPThreadPool.h"
#include "transfer/TaskListener.h"
#include "transfer/TransferInterfaces.h"

namespace pooltest {

struct TreeFile {
    std::string path;  // below the archive's top folder; folders end in "/"
    std::string data;
    int mode = 0644;
};

inline std::string Bytes(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(gen() & 0xff);
    return s;
}

// The tree of the tests: a top folder, nested folders, files held in memory while they are sent
// and one streamed from the archive.
inline std::vector<TreeFile> StandardTree()
{
    return {
        {"a/", "", 0755},
        {"a/b/", "", 0755},
        {"a/b/c/", "", 0750},
        {"empty.txt", "", 0644},
        {"index.php", Bytes(1024, 1), 0644},
        {"a/under.bin", Bytes(16383, 2), 0600},
        {"a/b/exact.bin", Bytes(16384, 3), 0640},
        {"a/b/c/large.bin", Bytes(200 * 1024 + 7, 4), 0644},
        {"a/b/c/empty2.txt", "", 0444},
        {"a/readme.txt", "hello\n", 0604},
        {"a/b/streamed.bin", Bytes(300 * 1024 + 11, 5), 0644},
    };
}

// A tree of many small files, for cancel tests.
inline std::vector<TreeFile> ManyFiles(int count, size_t size)
{
    std::vector<TreeFile> files{{"d/", "", 0755}};
    for (int i = 0; i < count; ++i)
        files.push_back({"d/f" + std::to_string(i) + ".bin", Bytes(size, 100 + i), 0644});
    return files;
}

// Writes the tree below root/top.
inline void WriteTree(const std::string& root, const std::string& top, const std::vector<TreeFile>& files)
{
    rig::MakeFolders(root + "/" + top);
    for (const TreeFile& f : files) {
        const std::string p = root + "/" + top + "/" + f.path;
        if (!f.path.empty() && f.path.back() == '/')
            rig::MakeFolders(p, f.mode);
        else {
            const size_t slash = p.rfind('/');
            rig::MakeFolders(p.substr(0, slash));
            rig::WriteFile(p, f.data);
        }
    }
}

// The system's Python when it is there: a version-manager shim in PATH costs seconds a call.
inline std::string Python()
{
    return rig::PathExists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

// Packs root/top into an archive ("tgz" or "zip"); entries are named top/..., folders first
// within each folder, with the tree's modes.
inline bool PackTree(const std::string& root, const std::string& top, const std::vector<TreeFile>& files,
                     const std::string& kind, const std::string& out)
{
    // The listing gives the archive's order and the modes, so both formats hold the same tree.
    std::string list = root + "/.list";
    {
        FILE* f = std::fopen(list.c_str(), "w");
        if (!f)
            return false;
        std::fprintf(f, "%s/\t%o\n", top.c_str(), 0755u);
        for (const TreeFile& t : files)
            std::fprintf(f, "%s/%s\t%o\n", top.c_str(), t.path.c_str(), static_cast<unsigned>(t.mode));
        std::fclose(f);
    }
    const char* script = R"PY(
import sys, tarfile, zipfile, os, io
root, listing, kind, out = sys.argv[1:5]
entries = [l.rstrip('\n').split('\t') for l in open(listing)]
if kind == 'tgz':
    with tarfile.open(out, 'w:gz', format=tarfile.GNU_FORMAT) as t:
        for name, mode in entries:
            p = os.path.join(root, name)
            ti = t.gettarinfo(p, arcname=name.rstrip('/'))
            ti.mode = int(mode, 8)
            ti.uid = ti.gid = 0; ti.uname = ti.gname = ''
            if ti.isdir():
                t.addfile(ti)
            else:
                with open(p, 'rb') as f:
                    t.addfile(ti, f)
else:
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
        for name, mode in entries:
            p = os.path.join(root, name)
            if name.endswith('/'):
                z.writestr(zipfile.ZipInfo(name), b'')
            else:
                z.write(p, name)
)PY";
    std::string output;
    const int rc = rig::RunCommand({Python(), "-c", script, root, list, kind, out}, &output);
    if (rc != 0)
        std::fprintf(stderr, "packing failed: %s\n", output.c_str());
    return rc == 0;
}

// Fails (and ends) the test process when a test runs longer than its limit.
class Watchdog {
public:
    explicit Watchdog(int seconds, const char* what = "test")
        : thread([this, seconds, what] {
              std::unique_lock<std::mutex> hold(lock);
              if (!done.wait_for(hold, std::chrono::seconds(seconds), [this] { return finished; })) {
                  std::fprintf(stderr, "watchdog: %s still running after %d s\n", what, seconds);
                  std::fflush(stderr);
                  std::_Exit(3);
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            finished = true;
        }
        done.notify_all();
        thread.join();
    }

private:
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    std::thread thread;
};

// Answers the pool's error reports like the progress page: from a thread of its own (the
// window thread), resume the pool and cancel the pass.
class WindowListener : public CTaskListener {
public:
    ~WindowListener() override { Join(); }
    void SetPool(CFTPThreadPool* p) { pool.store(p); }
    void SetAnswerReports(bool answer) { answerReports = answer; }

    bool StageStarted(int) override { return true; }
    bool Progress(const ProgressFigures&) override { return true; }
    bool StepDone(int, const wxString&) override { return true; }
    void Message(int code, const wxString& text, bool, bool, int) override
    {
        std::lock_guard<std::mutex> hold(lock);
        messages.emplace_back(code, ToUtf8(text));
        CFTPThreadPool* p = pool.load();
        if (answerReports && p && (code == msgcode::kUploadPassFailed || code == msgcode::kPermissionPassFailed))
            answerers.emplace_back([p] {
                p->Resume();
                p->Cancel();
            });
    }
    std::vector<std::pair<int, std::string>> Messages()
    {
        std::lock_guard<std::mutex> hold(lock);
        return messages;
    }
    void Join()
    {
        std::vector<std::thread> t;
        {
            std::lock_guard<std::mutex> hold(lock);
            t.swap(answerers);
        }
        for (auto& a : t)
            a.join();
    }

private:
    std::mutex lock;
    std::vector<std::pair<int, std::string>> messages;
    std::vector<std::thread> answerers;
    std::atomic<CFTPThreadPool*> pool{nullptr};
    bool answerReports = true;
};

// The task's progress adapter as far as the pool is concerned: counts reports, can ask to stop.
class CountingSink : public CProgressSink {
public:
    bool TransferProgress(double, double, double, double uploadNow, const std::string*, int, int) override
    {
        reports.fetch_add(1);
        // The fields belong to the token holder's thread; reading them here checks that.
        lastOverall.store(m_overallDoneBase + static_cast<int64_t>(uploadNow));
        if (onReport)
            onReport();
        return false;
    }
    std::atomic<int> reports{0};
    std::atomic<int64_t> lastOverall{0};
    std::function<void()> onReport;
};

// Counts the delete pass's progress reports.
class CDeleteCounter : public CDeleteProgressSink {
public:
    void StageStarted(int) override {}
    void Progress(int, int64_t, int64_t, const wxString&, int, int) override { calls.fetch_add(1); }
    std::atomic<int> calls{0};
};

// The account of one of the rig's real FTP servers (pure-ftpd or vsftpd).
inline TargetSettings RigTarget(const rig::FtpServerHome& ftp, const std::string& folder)
{
    TargetSnapshot s;
    s.remote = true;
    s.ftpHost = "127.0.0.1";
    s.ftpUser = FromUtf8(ftp.User());
    s.ftpPassword = FromUtf8(ftp.Password());
    s.ftpPort = ftp.Port();
    s.ftpFolder = FromUtf8(folder);
    return TargetSettings(s);
}

inline TargetSettings FakeTarget(const rig::FakeFtp& fake, const std::string& folder, const std::string& user = "u",
                                 const std::string& password = "p")
{
    TargetSnapshot s;
    s.remote = true;
    s.ftpHost = "127.0.0.1";
    s.ftpUser = FromUtf8(user);
    s.ftpPassword = FromUtf8(password);
    s.ftpPort = fake.Port();
    s.ftpFolder = FromUtf8(folder);
    return TargetSettings(s);
}

// Every file and folder below a folder on disk, relative path -> contents ("/" suffix and empty
// contents for folders).
inline std::map<std::string, std::string> ReadTree(const std::string& root)
{
    std::map<std::string, std::string> out;
    std::string listing;
    rig::RunCommand({"find", root, "-mindepth", "1", "-printf", "%y %P\\n"}, &listing);
    size_t pos = 0;
    while (pos < listing.size()) {
        size_t end = listing.find('\n', pos);
        if (end == std::string::npos)
            end = listing.size();
        const std::string line = listing.substr(pos, end - pos);
        pos = end + 1;
        if (line.size() < 3)
            continue;
        const std::string rel = line.substr(2);
        if (line[0] == 'd')
            out[rel + "/"] = "";
        else
            out[rel] = rig::ReadFile(root + "/" + rel);
    }
    return out;
}

// The tree as it should land below base (each path with its top folder replaced).
inline std::map<std::string, std::string> Expected(const std::string& base, const std::vector<TreeFile>& files)
{
    std::map<std::string, std::string> out;
    const std::string prefix = base.empty() ? "" : base + "/";
    if (!base.empty())
        out[prefix] = "";
    for (const TreeFile& f : files)
        out[prefix + f.path] = f.data;
    return out;
}

}  // namespace pooltest
