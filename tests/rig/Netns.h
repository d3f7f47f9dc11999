#pragma once
// A web host of our own for tests that need the fixed ports of a real site: the test program
// runs inside a network namespace made for it, where pure-ftpd listens on 127.0.0.1:21 and
// PHP's built-in server on 127.0.0.1:80 serves the FTP user's home, so a file uploaded over
// FTP is reachable over HTTP as on a hosted site. Host names (ftp.site.test, www.site.test,
// and any a test adds) live in the namespace's own hosts file; nothing leaves the machine.
//
// Use: the test source ends with TWK_NETNS_TEST_MAIN(); its fixtures call
// netns::SkipReason() (skip when not empty) and build a netns::Site.
#include <map>
#include <string>
#include <vector>

namespace netns {

// Runs the program's tests inside a new namespace: re-executes the program through
// `ip netns exec`, waits for it, then removes the namespace and everything started in it.
// Inside the namespace (or when listing tests, or when no namespace can be made) it runs the
// tests in this process. Returns the process's exit code.
int RunTestsInNamespace(int argc, char** argv);

// True when this process runs inside a namespace made by RunTestsInNamespace.
bool InNamespace();
// Empty when the namespace tests can run here, else why not (for GTEST_SKIP).
std::string SkipReason();
// Name of the namespace this process runs in (empty outside).
std::string Name();

// Adds "address name" to the namespace's hosts file; seen by every later name look-up.
bool AddHost(const std::string& name, const std::string& address);

// Host names mapped to 127.0.0.1 in every namespace of the rig.
inline constexpr const char* kFtpHost = "ftp.site.test";
inline constexpr const char* kWebHost = "www.site.test";

// A child process in a process group of its own, stopped (the whole group) by Stop or the
// destructor, and killed when the test process dies.
class Process {
public:
    Process() = default;
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // argv[0] is looked up in PATH; env entries are added to (or replace) the environment.
    bool Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
               const std::string& logFile = "/dev/null");
    void Stop();
    bool Running() const { return pid > 0; }
    int Pid() const { return pid; }

private:
    int pid = -1;
};

// PHP's built-in server on address:port serving a folder, with notices off so that exact
// answers such as "pong" stay exact.
class PhpServer {
public:
    ~PhpServer() { Stop(); }
    bool Start(const std::string& address, int port, const std::string& docroot,
               const std::map<std::string, std::string>& env = {});
    void Stop() { process.Stop(); }
    bool Running() const { return process.Running(); }
    std::string Error() const { return error; }

private:
    Process process;
    std::string error;
};

struct SiteOptions {
    bool chmod = true;             // false starts pure-ftpd with its no-chmod switch (-R)
    bool web = true;               // start the web server with the site
    // Folder of the home that the web server serves ("" the home itself), made at start: a
    // host whose FTP root lies above its web root ("home/site" serves home/site/www as /www).
    std::string webRoot;
    std::string user = "siteuser";
    std::string password = "Pw-site-7731";
    // Added to the web server's environment (the encoded test file reads
    // TWK_FAKE_LOADER_VERSION, for example).
    std::map<std::string, std::string> webEnv;
};

// The site: a fresh home folder owned by the rig's FTP system user, pure-ftpd with one
// virtual user on 127.0.0.1:21 and the web server on 127.0.0.1:80 serving that home.
class Site {
public:
    explicit Site(SiteOptions options = {});
    ~Site();
    Site(const Site&) = delete;
    Site& operator=(const Site&) = delete;

    bool Start();
    void Stop();
    bool StartWeb();
    void StopWeb();

    const std::string& Home() const { return home; }
    // The folder the web server serves.
    std::string WebRoot() const { return options.webRoot.empty() ? home : home + "/" + options.webRoot; }
    const std::string& User() const { return options.user; }
    const std::string& Password() const { return options.password; }
    std::string Error() const { return error; }
    // Folder of the rig's own files (password database, server logs), beside the home.
    const std::string& WorkDir() const { return workDir; }

    // Helpers for assertions on the server's disk, paths relative to the home.
    bool Exists(const std::string& rel) const;
    bool IsDir(const std::string& rel) const;
    // Permission bits (mode & 0777), or -1 when the path does not exist.
    int Mode(const std::string& rel) const;
    std::string Read(const std::string& rel) const;
    // Creates a file or folder, and the folders above it, as the FTP user would have (owner,
    // default modes).
    bool MakeDir(const std::string& rel) const;
    bool WriteFile(const std::string& rel, const std::string& content) const;
    // Names in a folder of the home, sorted.
    std::vector<std::string> List(const std::string& rel) const;

private:
    bool StartFtp();

    SiteOptions options;
    std::string workDir;
    std::string home;
    std::string error;
    Process ftp;
    PhpServer web;
    int uid = -1;
    int gid = -1;
};

// Waits until a TCP connect to address:port succeeds, at most timeoutMs.
bool WaitForPort(const std::string& address, int port, int timeoutMs = 5000);

}  // namespace netns

#define TWK_NETNS_TEST_MAIN() \
    int main(int argc, char** argv) { return netns::RunTestsInNamespace(argc, argv); }
