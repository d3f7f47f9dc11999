/*
 * Re-runs the test program inside a network namespace of its own, where pure-ftpd and PHP's web
 * server share one home folder. The outer process clears leftovers, creates the namespace, starts
 * its own binary again through `ip netns exec`, waits and removes the namespace. Two environment
 * variables carry the state: one names the namespace to the inner process, the other says why
 * there is none. Short commands go through Run, while servers go through Process, whose process
 * group lets Stop reach their children too. Site::Start must come before the Site file helpers,
 * because it sets the home path and the owner's ids.
 */
#include "rig/Netns.h"

#include "tests/rig/Rig.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace netns {
namespace {

// Given only to the re-executed program: a non-empty value marks the inner process and is also the
// namespace's name.
constexpr const char* kEnvName = "TWK_NETNS";
// A value already set when the program starts also prevents a namespace from being made, and
// becomes the skip message.
constexpr const char* kEnvSkip = "TWK_NETNS_SKIP";
// The outer process's pid follows, as in "twk-4321", so SweepStale can tell whether the owner is
// still alive.
constexpr const char* kPrefix = "twk-";

// Unset and empty variables both give "", so callers need only one test.
std::string Environ(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Builds the environment block of a child before fork (nothing after fork may allocate).
std::vector<std::string> MakeEnv(const std::map<std::string, std::string>& extra)
{
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        const std::string key = entry.substr(0, entry.find('='));
        // An inherited entry gives way to one in extra with the same key, so the block never holds
        // both values.
        if (extra.count(key) == 0) {
            out.push_back(entry);
        }
    }
    for (const auto& [k, v] : extra) {
        out.push_back(k + "=" + v);
    }
    return out;
}

// The pointers lead into the strings' own buffers, so the vector must stay alive and unchanged
// until exec. The closing null is the end mark exec requires.
std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> out;
    for (auto& s : strings) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

// Runs a command to its end with its output discarded (or captured); returns its exit code,
// -1 when it could not run.
int Run(std::vector<std::string> argv, std::string* output = nullptr, const std::string& input = "")
{
    int outPipe[2] = {-1, -1};
    int inPipe[2] = {-1, -1};
    if (output && pipe(outPipe) != 0) {
        return -1;
    }
    if (!input.empty() && pipe(inPipe) != 0) {
        return -1;
    }
    std::vector<std::string> envStrings = MakeEnv({});
    std::vector<char*> args = Pointers(argv);
    std::vector<char*> env = Pointers(envStrings);
    const pid_t pid = fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        // From here to exec only plain system calls are made; the argument and environment arrays
        // were built before the fork.
        const int devnull = open("/dev/null", O_RDWR);
        dup2(inPipe[0] >= 0 ? inPipe[0] : devnull, 0);
        dup2(output ? outPipe[1] : devnull, 1);
        dup2(devnull, 2);
        if (output) {
            close(outPipe[0]);
        }
        // If the child kept the write end of its own input pipe, it would never read an end of
        // file.
        if (inPipe[1] >= 0) {
            close(inPipe[1]);
        }
        // execvpe returns only on failure. The parent then sees exit code 127, which callers treat
        // like any other non-zero code.
        execvpe(args[0], args.data(), env.data());
        _exit(127);
    }
    if (inPipe[0] >= 0) {
        // The whole input is written before any output is read, which suits short input such as
        // one password line. Closing the write end then tells the child that the input is
        // complete.
        close(inPipe[0]);
        (void)!write(inPipe[1], input.data(), input.size());
        close(inPipe[1]);
    }
    if (output) {
        // The parent's copy of the write end must go first, or the read loop below would wait for
        // an end of file that never comes.
        close(outPipe[1]);
        char buf[4096];
        ssize_t n;
        while ((n = read(outPipe[0], buf, sizeof buf)) > 0) {
            output->append(buf, static_cast<size_t>(n));
        }
        close(outPipe[0]);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A command ended by a signal has no exit code and counts as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// `ip netns exec` mounts the files of this folder over their namesakes in /etc for the program it
// starts.
std::string EtcDir(const std::string& name)
{
    return "/etc/netns/" + name;
}

// Stops what still runs in a namespace of ours and removes it with its /etc/netns folder.
void Destroy(const std::string& name)
{
    std::string pids;
    // If the name is unknown, the command prints no pids and the loop below does nothing.
    Run({"ip", "netns", "pids", name}, &pids);
    std::istringstream in(pids);
    for (int pid; in >> pid;) {
        // Pid 0 would signal our own process group, and pid 1 is init.
        if (pid > 1) {
            kill(pid, SIGKILL);
        }
    }
    // The processes are killed first because deleting the name alone does not end them, and a
    // namespace lives on while a process is in it.
    Run({"ip", "netns", "del", name});
    std::error_code ec;
    fs::remove_all(EtcDir(name), ec);
}

// Namespaces named after a test process that no longer exists are left over from a run that
// was killed: remove them so they do not pile up.
void SweepStale()
{
    std::string list;
    Run({"ip", "netns", "list"}, &list);
    std::istringstream in(list);
    for (std::string line; std::getline(in, line);) {
        // The listing may add an id after the name: "twk-4321 (id: 0)" gives "twk-4321".
        const std::string name = line.substr(0, line.find(' '));
        if (name.rfind(kPrefix, 0) != 0) {
            continue;
        }
        const std::string digits = name.substr(std::strlen(kPrefix));
        // Only the prefix followed by nothing but digits is taken as ours; "twk-demo" is left
        // alone.
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const pid_t owner = static_cast<pid_t>(std::stol(digits));
        // Signal 0 delivers nothing and only asks whether the pid exists. Any error other than
        // ESRCH leaves the namespace in place, so test programs running side by side do not remove
        // each other's.
        if (kill(owner, 0) != 0 && errno == ESRCH) {
            Destroy(name);
        }
    }
}

// Each failure after the first step calls Destroy, so a false return leaves no half-made
// namespace, and why holds the reason.
bool Create(const std::string& name, std::string& why)
{
    if (Run({"ip", "netns", "add", name}) != 0) {
        why = "cannot create a network namespace (ip netns add failed)";
        return false;
    }
    // The loopback of a new namespace starts down; until it is up, no 127.x address can be
    // reached.
    if (Run({"ip", "-n", name, "link", "set", "lo", "up"}) != 0) {
        why = "cannot bring up the namespace's loopback";
        Destroy(name);
        return false;
    }
    std::error_code ec;
    // The folder must be filled before `ip netns exec` runs, since that is when its files are
    // mounted.
    fs::create_directories(EtcDir(name), ec);
    // Name look-ups inside see only this hosts file; DNS goes to a port where nothing listens,
    // so an unknown name fails at once instead of waiting for a resolver.
    const bool ok = WriteText(EtcDir(name) + "/hosts",
                              std::string("127.0.0.1 localhost\n::1 localhost\n127.0.0.1 ") + kFtpHost + " " +
                                  kWebHost + "\n") &&
                    WriteText(EtcDir(name) + "/resolv.conf", "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");
    if (!ok) {
        why = "cannot write the namespace's hosts file";
        Destroy(name);
        return false;
    }
    return true;
}

int RunHere(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace

int RunTestsInNamespace(int argc, char** argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i) {
        // Comparing 18 characters matches the flag as a prefix, so "--gtest_list_tests=1" counts
        // too.
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) {
            listing = true;
        }
    }
    // The inner process must stop here, or it would make another namespace and start itself again
    // without end.
    if (InNamespace() || listing || !Environ(kEnvSkip).empty()) {
        return RunHere(argc, argv);
    }
    if (geteuid() != 0) {
        // The tests still run in this process, so that fixtures asking SkipReason report a skip
        // with this text.
        setenv(kEnvSkip, "network namespace tests need root", 1);
        return RunHere(argc, argv);
    }
    SweepStale();
    // The pid keeps the name distinct from those of other running test programs.
    const std::string name = kPrefix + std::to_string(getpid());
    std::string why;
    if (!Create(name, why)) {
        setenv(kEnvSkip, why.c_str(), 1);
        return RunHere(argc, argv);
    }

    char self[4096] = {};
    // readlink adds no terminator, so the path is built from the returned length. The link gives
    // the binary's full path, whatever form argv[0] has.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        Destroy(name);
        setenv(kEnvSkip, "cannot find the test program", 1);
        return RunHere(argc, argv);
    }
    std::vector<std::string> args = {"ip", "netns", "exec", name, std::string(self, static_cast<size_t>(n))};
    // InitGoogleTest has not run in this process, so argv is still whole and flags such as a
    // filter reach the inner program.
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    // The variable goes only into the child's block; this process keeps counting as outside.
    std::vector<std::string> envStrings = MakeEnv({{kEnvName, name}});
    std::vector<char*> cargs = Pointers(args);
    std::vector<char*> cenv = Pointers(envStrings);
    // Text printed so far then comes out ahead of the child's output.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // `ip netns exec` replaces itself with the test program, which then dies with us.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        execvpe(cargs[0], cargs.data(), cenv.data());
        _exit(127);
    }
    int status = 0;
    if (pid > 0) {
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // Done before looking at the result, so the namespace also goes after a failed fork or a
    // crashed test, along with servers left running in it.
    Destroy(name);
    if (pid < 0) {
        return 1;
    }
    if (WIFEXITED(status)) {
        // The inner program's exit code is passed on, so the caller sees its test result as its
        // own.
        return WEXITSTATUS(status);
    }
    std::fprintf(stderr, "test program ended by signal %d\n", WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return 1;
}

bool InNamespace()
{
    return !Environ(kEnvName).empty();
}

std::string SkipReason()
{
    if (InNamespace()) {
        return "";
    }
    const std::string why = Environ(kEnvSkip);
    // The fallback text is for a program whose main did not go through RunTestsInNamespace.
    return why.empty() ? "not started through the namespace rig" : why;
}

std::string Name()
{
    return Environ(kEnvName);
}

bool AddHost(const std::string& name, const std::string& address)
{
    if (!InNamespace()) {
        return false;
    }
    // The hosts file is bind-mounted over /etc/hosts inside: append in place, keeping the inode.
    std::ofstream out(EtcDir(Name()) + "/hosts", std::ios::app);
    out << address << " " << name << "\n";
    return static_cast<bool>(out);
}

// Tries a new socket every 20 ms until one connects. The address must be numeric IPv4, as no name
// look-up is made, and a timeout of zero or less returns false without a try.
bool WaitForPort(const std::string& address, int port, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
        const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
        close(fd);
        if (ok) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// ---- Process

Process::~Process()
{
    Stop();
}

// True means only that the fork worked. A program that cannot be executed shows up as a child that
// ended with 127, which is why the servers here are also checked with WaitForPort.
bool Process::Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                    const std::string& logFile)
{
    // One object holds at most one child, so an earlier one is ended before its pid is
    // overwritten.
    Stop();
    std::vector<std::string> args = argv;
    std::vector<std::string> envStrings = MakeEnv(env);
    std::vector<char*> cargs = Pointers(args);
    std::vector<char*> cenv = Pointers(envStrings);
    const std::string log = logFile;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int devnull = open("/dev/null", O_RDWR);
        // Appending keeps the output of earlier starts in the same log; if it cannot be opened,
        // output goes to /dev/null.
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(devnull, 0);
        dup2(out >= 0 ? out : devnull, 1);
        dup2(out >= 0 ? out : devnull, 2);
        execvpe(cargs[0], cargs.data(), cenv.data());
        _exit(127);
    }
    // Parent and child both set the group, so it exists whichever runs first and Stop can signal
    // -pid straight away.
    setpgid(child, child);
    pid = child;
    return true;
}

void Process::Stop()
{
    if (pid <= 0) {
        return;
    }
    // A negative pid addresses the whole group; the second call addresses the leader by itself.
    kill(-pid, SIGTERM);
    kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int status = 0;
    bool reaped = false;
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        // ECHILD means there is no such child left to wait for, which counts as gone.
        if (r == pid || (r < 0 && errno == ECHILD)) {
            reaped = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Whatever the group still holds (sessions forked by the server) goes now.
    kill(-pid, SIGKILL);
    if (!reaped) {
        // SIGKILL cannot be caught or ignored, so the wait without a time limit can follow.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    // Makes Running false and a second Stop do nothing.
    pid = -1;
}

// ---- PhpServer

bool PhpServer::Start(const std::string& address, int port, const std::string& docroot,
                      const std::map<std::string, std::string>& env)
{
    const std::string where = address + ":" + std::to_string(port);
    // Without OPcache: it would serve a helper script rewritten under one name within two
    // seconds from its cache (see PhpServer in Rig.cpp).
    if (!process.Start({"php", "-S", where, "-d", "display_errors=0", "-d", "opcache.enable=0", "-t", docroot}, env)) {
        error = "cannot start php -S " + where;
        return false;
    }
    if (!WaitForPort(address, port)) {
        process.Stop();
        error = "php -S did not listen on " + where;
        return false;
    }
    return true;
}

// ---- Site

Site::Site(SiteOptions opts) : options(std::move(opts)) {}

Site::~Site()
{
    // The servers go before the folder they serve and log into.
    Stop();
    if (!workDir.empty()) {
        std::error_code ec;
        fs::remove_all(workDir, ec);
    }
}

bool Site::Start()
{
    if (!InNamespace()) {
        error = SkipReason();
        return false;
    }
    // Not root: pure-ftpd ignores its no-chmod switch for uid 0.
    if (!rig::EnsureSystemUser(rig::kFtpUser, "/nonexistent", "/usr/sbin/nologin", uid, gid, error))
        return false;
    // A second Start after Stop keeps the same folder and the files in it.
    if (workDir.empty()) {
        char tmpl[] = "/tmp/twk-site-XXXXXX";
        if (!mkdtemp(tmpl)) {
            error = "cannot make the site folder";
            return false;
        }
        workDir = tmpl;
        // mkdtemp makes the folder with mode 0700; the FTP user has to pass through it to reach
        // its home.
        chmod(workDir.c_str(), 0755);
        home = workDir + "/home";
        mkdir(home.c_str(), 0755);
        if (chown(home.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(gid)) != 0) {
            error = "cannot hand the home folder to the FTP user";
            return false;
        }
    }
    if (!StartFtp()) {
        return false;
    }
    if (options.web && !StartWeb()) {
        return false;
    }
    return true;
}

bool Site::StartFtp()
{
    // A SHA-512 crypt hash keeps each login fast (the tool's default hash costs seconds).
    std::string hash;
    if (Run({"openssl", "passwd", "-6", "-stdin"}, &hash, options.password + "\n") != 0 || hash.empty()) {
        error = "openssl passwd failed";
        return false;
    }
    // The hash goes into the middle of a one-line record, which a trailing newline would cut in
    // two.
    while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) {
        hash.pop_back();
    }
    const std::string passwdFile = workDir + "/pureftpd.passwd";
    const std::string pdb = workDir + "/pureftpd.pdb";
    // The fields are user, hash, uid, gid, an empty description and the home. The "/./" after the
    // home confines the login to it, and the empty fields that follow set no limits.
    if (!WriteText(passwdFile, options.user + ":" + hash + ":" + std::to_string(uid) + ":" + std::to_string(gid) +
                                   "::" + home + "/./::::::::::::\n")) {
        error = "cannot write the FTP password file";
        return false;
    }
    // pure-ftpd reads the compiled database, not the text file, so it is rebuilt at each start.
    if (Run({"pure-pw", "mkdb", pdb, "-f", passwdFile}) != 0) {
        error = "pure-pw mkdb failed";
        return false;
    }
    // -E refuses anonymous logins and -H skips look-ups of client names.
    std::vector<std::string> args = {"pure-ftpd", "-S", "127.0.0.1,21", "-l", "puredb:" + pdb, "-E", "-H"};
    if (!options.chmod) {
        args.push_back("-R");
    }
    if (!ftp.Start(args, {}, workDir + "/pure-ftpd.log")) {
        error = "cannot start pure-ftpd";
        return false;
    }
    if (!WaitForPort("127.0.0.1", 21)) {
        ftp.Stop();
        error = "pure-ftpd did not listen on 127.0.0.1:21";
        return false;
    }
    return true;
}

bool Site::StartWeb()
{
    // Lets a test call StartWeb again without disturbing a server already started; after StopWeb
    // it starts a new one.
    if (web.Running()) {
        return true;
    }
    // The folder has to exist before PHP is started with it as its document root.
    if (!options.webRoot.empty() && !MakeDir(options.webRoot)) {
        error = "cannot make the web root";
        return false;
    }
    if (!web.Start("127.0.0.1", 80, WebRoot(), options.webEnv)) {
        error = web.Error();
        return false;
    }
    return true;
}

void Site::StopWeb()
{
    web.Stop();
}

// The work folder stays until the destructor, so the disk helpers still work on a stopped site.
void Site::Stop()
{
    web.Stop();
    ftp.Stop();
}

bool Site::Exists(const std::string& rel) const
{
    struct stat st{};
    // lstat does not follow links, so a dangling link exists here, whereas IsDir and Mode look at
    // the link's target.
    return lstat((home + "/" + rel).c_str(), &st) == 0;
}

bool Site::IsDir(const std::string& rel) const
{
    struct stat st{};
    return stat((home + "/" + rel).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int Site::Mode(const std::string& rel) const
{
    struct stat st{};
    if (stat((home + "/" + rel).c_str(), &st) != 0) {
        return -1;
    }
    // The mask drops the file type: 0100644 becomes 0644.
    return static_cast<int>(st.st_mode & 0777);
}

// A file that cannot be opened reads as "", the same as an empty one.
std::string Site::Read(const std::string& rel) const
{
    std::ifstream in(home + "/" + rel, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool Site::MakeDir(const std::string& rel) const
{
    // Every level made here belongs to the FTP user, as if it had been made over FTP.
    std::string path = home;
    std::istringstream parts(rel);
    for (std::string part; std::getline(parts, part, '/');) {
        // Doubled or leading slashes give empty parts: "a//b" makes home/a and then home/a/b.
        if (part.empty())
            continue;
        path += "/" + part;
        if (mkdir(path.c_str(), 0755) == 0) {
            if (chown(path.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(gid)) != 0)
                return false;
        } else if (errno != EEXIST) {
            return false;
        }
    }
    return true;
}

bool Site::WriteFile(const std::string& rel, const std::string& content) const
{
    // For "a/b/c.txt" the folders "a/b" are made first; a name without a slash goes straight into
    // the home.
    const size_t slash = rel.rfind('/');
    if (slash != std::string::npos && !MakeDir(rel.substr(0, slash)))
        return false;
    const std::string path = home + "/" + rel;
    if (!WriteText(path, content)) {
        return false;
    }
    // Sets the mode whatever the umask, or an earlier file of that name, would have given.
    chmod(path.c_str(), 0644);
    return chown(path.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(gid)) == 0;
}

std::vector<std::string> Site::List(const std::string& rel) const
{
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code, a missing folder gives an empty list instead of an exception.
    for (const auto& e : fs::directory_iterator(home + "/" + rel, ec)) {
        names.push_back(e.path().filename().string());
    }
    // Directory order is unspecified; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace netns
