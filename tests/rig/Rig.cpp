#include "tests/rig/Rig.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <crypt.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <random>
#include <shadow.h>
#include <sstream>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace rig {

namespace {

std::string EscapeLogin(const std::string& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (isalnum(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string RandomToken(size_t length)
{
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device device;
    std::string out;
    for (size_t i = 0; i < length; ++i)
        out += kChars[device() % (sizeof(kChars) - 1)];
    return out;
}

// The lock of this machine's under which the rig looks up, makes and changes its system users.
// Tests side by side want the same user at the same moment on a fresh machine, and two useradd
// of one name at once left its home owned by an id that the name no longer had.
class SystemUsersLock {
public:
    SystemUsersLock() : m_fd(open("/run/lock/tw-rig-users.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (m_fd >= 0)
            while (flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~SystemUsersLock()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    SystemUsersLock(const SystemUsersLock&) = delete;
    SystemUsersLock& operator=(const SystemUsersLock&) = delete;

private:
    int m_fd;
};

std::string SourceDir()
{
#ifdef TW_SOURCE_DIR
    return TW_SOURCE_DIR;
#else
    return ".";
#endif
}

// Below the kernel's range for port 0 (defined further down).
std::pair<int, int> FreePortRange(int count);

int RestartablePort()
{
    // A server killed and started again by a test takes its own port back: one in the kernel's
    // range for port 0 could meanwhile go to any outgoing connection on a busy machine (an
    // upload opens a data connection for every file), one below it only to another rig server.
    const int port = FreePortRange(1).first;
    return port ? port : FreePort();
}

}  // namespace

// ---- helpers ---------------------------------------------------------------------------------

int FreePort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        socklen_t len = sizeof addr;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            port = ntohs(addr.sin_port);
    }
    close(fd);
    return port;
}

bool WaitForPort(int port, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return false;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        close(fd);
        if (ok)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The inodes of the sockets that listen on 127.0.0.1 (or any address) at port, read from the
// kernel's table so that no probing connection is made (a probe would count against a per-IP
// limit).
static std::vector<unsigned long> ListeningInodes(int port)
{
    std::vector<unsigned long> inodes;
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        unsigned local_ip = 0, local_port = 0, state = 0;
        unsigned long inode = 0;
        if (sscanf(line.c_str(), " %*d: %x:%x %*x:%*x %x %*x:%*x %*x:%*x %*x %*u %*d %lu", &local_ip, &local_port,
                   &state, &inode) == 4 &&
            static_cast<int>(local_port) == port && state == 0x0A)
            inodes.push_back(inode);
    }
    return inodes;
}

// A port that FreePort found free can be taken by another test's server before this one binds
// it: this one then fails to start, and a check of the port alone would take the other server
// for it.
bool ListensAt(pid_t owner, int port)
{
    std::vector<std::string> sockets;
    for (const unsigned long inode : ListeningInodes(port))
        sockets.push_back("socket:[" + std::to_string(inode) + "]");
    if (sockets.empty())
        return false;
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(owner) + "/fd", ec)) {
        std::error_code linkError;
        const std::string target = fs::read_symlink(fd.path(), linkError).string();
        if (!linkError && std::find(sockets.begin(), sockets.end(), target) != sockets.end())
            return true;
    }
    return false;
}

// Waits until the process of server listens at port; false at once when it has ended.
static bool WaitForListening(const Process& server, int port, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ListensAt(server.Pid(), port))
            return true;
        if (!server.Running())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool WriteFile(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

bool MakeFolders(const std::string& path, int mode)
{
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec)
        return false;
    return chmod(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

bool PathExists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int FileMode(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return -1;
    return static_cast<int>(st.st_mode & 07777);
}

void RemoveTree(const std::string& path)
{
    std::error_code ec;
    fs::remove_all(path, ec);
}

TempFolder::TempFolder(const std::string& tag)
{
    std::string pattern = (fs::temp_directory_path() / (tag + "-XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (mkdtemp(buffer.data()))
        m_path = buffer.data();
}

TempFolder::~TempFolder()
{
    if (!m_path.empty())
        RemoveTree(m_path);
}

std::string TempFolder::operator/(const std::string& rel) const { return m_path + "/" + rel; }

// ---- processes -------------------------------------------------------------------------------

Process::~Process() { Stop(); }

bool Process::Start(const std::vector<std::string>& argv, const std::string& logPath)
{
    Stop();
    if (argv.empty())
        return false;
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        setpgid(0, 0);
        // The server must not outlive a test process that crashed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        int fd = open(logPath.empty() ? "/dev/null" : logPath.c_str(),
                      O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0) {
            dup2(null, 0);
            close(null);
        }
        execvp(args[0], args.data());
        _exit(127);
    }
    setpgid(pid, pid);
    m_pid = pid;
    return true;
}

void Process::Kill()
{
    if (m_pid <= 0)
        return;
    kill(-m_pid, SIGKILL);
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

bool Process::Running() const
{
    if (m_pid <= 0)
        return false;
    return waitpid(m_pid, nullptr, WNOHANG) == 0;
}

void Process::Stop()
{
    if (m_pid <= 0)
        return;
    kill(-m_pid, SIGTERM);
    kill(m_pid, SIGTERM);
    // Give the group a moment to end, then make sure.
    for (int i = 0; i < 200; ++i) {
        int status = 0;
        pid_t r = waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid || r < 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (i == 199) {
            kill(-m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
        }
    }
    kill(-m_pid, SIGKILL);
    m_pid = -1;
}

std::vector<std::string> HelperLeftovers(const std::string& root)
{
    static const char* const helpers[] = {"twk-test.php", "twk-untar.php", "twk-setup.php", "twk-encoded-test.php"};
    std::vector<std::string> found;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        bool helper = name.rfind("twk-work-dir-", 0) == 0;
        for (const char* h : helpers)
            helper = helper || name == h;
        if (helper)
            found.push_back(it->path().string());
    }
    return found;
}

int RunCommand(const std::vector<std::string>& argv, std::string* output)
{
    if (argv.empty())
        return -1;
    int pipefd[2];
    if (pipe(pipefd) != 0)
        return -1;
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        close(pipefd[0]);
        close(pipefd[1]);
        return -1;
    }
    if (pid == 0) {
        close(pipefd[0]);
        dup2(pipefd[1], 1);
        dup2(pipefd[1], 2);
        close(pipefd[1]);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(pipefd[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipefd[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0 && output)
            output->append(buffer, static_cast<size_t>(n));
    }
    close(pipefd[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool EnsureSystemUser(const std::string& name, const std::string& home, const std::string& shell, int& uid, int& gid,
                      std::string& error)
{
    const SystemUsersLock lock;
    std::string out;
    // A process outside the rig may hold the password files' lock for a moment.
    for (int attempt = 0; attempt < 20 && !getpwnam(name.c_str()); ++attempt) {
        out.clear();
        RunCommand({"useradd", "-r", "-M", "-d", home, "-s", shell, name}, &out);
        if (!getpwnam(name.c_str()))
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const struct passwd* pw = getpwnam(name.c_str());
    if (!pw) {
        error = "cannot create the system user " + name + ": " + out;
        return false;
    }
    uid = static_cast<int>(pw->pw_uid);
    gid = static_cast<int>(pw->pw_gid);
    return true;
}

// ---- FTP servers with a home on disk ----------------------------------------------------------

std::string FtpServerHome::HomePath(const std::string& rel) const
{
    if (rel.empty())
        return m_home;
    return m_home + "/" + (rel[0] == '/' ? rel.substr(1) : rel);
}

std::string FtpServerHome::Url(const std::string& path) const
{
    return UrlWithLogin(m_user, m_password, path);
}

std::string FtpServerHome::UrlWithLogin(const std::string& user, const std::string& password,
                                   const std::string& path) const
{
    return "ftp://" + EscapeLogin(user) + ":" + EscapeLogin(password) + "@127.0.0.1:" +
           std::to_string(m_port) + "/" + path;
}

bool FtpServerHome::PutFile(const std::string& rel, const std::string& data, int mode)
{
    const std::string path = HomePath(rel);
    if (!WriteFile(path, data))
        return false;
    return chmod(path.c_str(), static_cast<mode_t>(mode)) == 0 &&
           chown(path.c_str(), static_cast<uid_t>(m_uid), static_cast<gid_t>(m_gid)) == 0;
}

bool FtpServerHome::PutFolder(const std::string& rel, int mode)
{
    const std::string path = HomePath(rel);
    if (!MakeFolders(path, mode))
        return false;
    return chown(path.c_str(), static_cast<uid_t>(m_uid), static_cast<gid_t>(m_gid)) == 0;
}

// ---- pure-ftpd -------------------------------------------------------------------------------

PureFtpd::PureFtpd(const PureFtpdOptions& options)
    : FtpServerHome(options.user, options.password), m_options(options), m_root("tw-ftpd")
{
    if (m_root.Path().empty()) {
        m_error = "no temporary folder";
        return;
    }
    if (geteuid() != 0) {
        // The sessions switch to the system user twftp, and the home is handed to it.
        m_error = "the pure-ftpd rig needs root (it maps the virtual user to the system user twftp)";
        return;
    }
    if (!EnsureSystemUser(kFtpUser, "/nonexistent", "/usr/sbin/nologin", m_uid, m_gid, m_error))
        return;
    // The sessions run as twftp: every folder above the home must be passable.
    chmod(m_root.Path().c_str(), 0755);
    m_home = m_root / "home";
    MakeFolders(m_home, 0755);
    if (chown(m_home.c_str(), static_cast<uid_t>(m_uid), static_cast<gid_t>(m_gid)) != 0) {
        m_error = "cannot hand the home folder to twftp";
        return;
    }
    if (!m_options.readOnlyFolder.empty()) {
        // Owned by root and not writable by the FTP user.
        MakeFolders(HomePath(m_options.readOnlyFolder), 0555);
    }

    // pure-pw's default hash costs seconds per login; a SHA-512 crypt hash costs nothing.
    const std::string salt = "$6$" + RandomToken(16) + "$";
    struct crypt_data data;
    memset(&data, 0, sizeof data);
    const char* hash = crypt_r(m_options.password.c_str(), salt.c_str(), &data);
    if (!hash || hash[0] != '$') {
        m_error = "crypt failed";
        return;
    }
    const std::string passwd = m_root / "pureftpd.passwd";
    const std::string pdb = m_root / "pureftpd.pdb";
    WriteFile(passwd, m_options.user + ":" + hash + ":" + std::to_string(m_uid) + ":" +
                          std::to_string(m_gid) + "::" + m_home + "/./::::::::::::\n");
    std::string out;
    if (RunCommand({"pure-pw", "mkdb", pdb, "-f", passwd}, &out) != 0) {
        m_error = "pure-pw mkdb failed: " + out;
        return;
    }

    for (int attempt = 0; attempt < 5 && !m_running; ++attempt) {
        m_port = RestartablePort();
        std::vector<std::string> argv = {"pure-ftpd", "-S", "127.0.0.1," + std::to_string(m_port),
                                         "-l", "puredb:" + pdb, "-E", "-H", "-A", "-u", "1",
                                         "-g", m_root / "pure-ftpd.pid"};
        if (m_options.perIpLimit > 0) {
            argv.push_back("-C");
            argv.push_back(std::to_string(m_options.perIpLimit));
        }
        if (m_options.noChmod)
            argv.push_back("-R");
        if (m_options.bandwidthKBps > 0) {
            argv.push_back("-T");
            argv.push_back(std::to_string(m_options.bandwidthKBps));
        }
        if (!m_process.Start(argv, m_root / "pure-ftpd.log")) {
            m_error = "cannot start pure-ftpd";
            return;
        }
        if (WaitForListening(m_process, m_port, 5000)) {
            m_running = true;
            m_argv = argv;
        } else {
            m_process.Stop();
        }
    }
    if (!m_running)
        m_error = "pure-ftpd did not start: " + ReadFile(m_root / "pure-ftpd.log");
}

PureFtpd::~PureFtpd() { Stop(); }

bool PureFtpd::Restart()
{
    if (m_running || m_argv.empty())
        return m_running;
    if (m_process.Start(m_argv, m_root / "pure-ftpd.log") && WaitForListening(m_process, m_port, 5000))
        m_running = true;
    return m_running;
}

void PureFtpd::Stop()
{
    m_process.Stop();
    m_running = false;
}

void PureFtpd::Kill()
{
    // The sessions are children in the server's process group: they end with it.
    m_process.Kill();
    m_running = false;
}

// ---- vsftpd ----------------------------------------------------------------------------------

namespace {

const char kVsftpdFolder[] = "/opt/tw-vsftpd";
// The passwd home of the system users the rig makes: vsftpd changes into it before local_root,
// so it must exist; empty and owned by root, so nothing can be written there.
const char kVsftpdUserHome[] = "/var/lib/tw-vsftpd";

std::string VsftpdBinary() { return std::string(kVsftpdFolder) + "/usr/sbin/vsftpd"; }

// Runs a command with `input` on its standard input (so that a password never appears on a
// command line); returns its exit status, its output appended to *output.
int RunWithInput(const std::vector<std::string>& argv, const std::string& input,
                 std::string* output)
{
    int in[2];
    int out[2];
    if (pipe(in) != 0)
        return -1;
    if (pipe(out) != 0) {
        close(in[0]);
        close(in[1]);
        return -1;
    }
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    if (pid > 0) {
        // chpasswd reads a line or two: the input fits the pipe, no reader thread needed.
        size_t done = 0;
        while (done < input.size()) {
            const ssize_t n = write(in[1], input.data() + done, input.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
    }
    close(in[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0 && output)
            output->append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    if (pid < 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ShellListed(const char* shell)
{
    std::istringstream in(ReadFile("/etc/shells"));
    std::string line;
    while (std::getline(in, line))
        if (line == shell)
            return true;
    return false;
}

// True when the user's shadow entry is a SHA-512 hash of `password` (vsftpd then logs in
// without a slow hash, and no chpasswd is needed).
bool HasFastPassword(const std::string& user, const std::string& password)
{
    const struct spwd* sp = getspnam(user.c_str());
    if (!sp || !sp->sp_pwdp || strncmp(sp->sp_pwdp, "$6$", 3) != 0)
        return false;
    const std::string stored = sp->sp_pwdp;
    struct crypt_data data;
    memset(&data, 0, sizeof data);
    const char* hash = crypt_r(password.c_str(), stored.c_str(), &data);
    return hash && stored == hash;
}

// The system user vsftpd logs in through PAM: made when missing, its password set when it is
// another one. A process outside the rig may hold the password files' lock for a moment, so
// chpasswd is tried a few times.
bool EnsureSystemLogin(const VsftpdOptions& options, int& uid, int& gid, std::string& error)
{
    MakeFolders(kVsftpdUserHome, 0555);
    if (!EnsureSystemUser(options.user, kVsftpdUserHome, "/bin/sh", uid, gid, error))
        return false;
    const SystemUsersLock lock;
    const struct passwd* pw = getpwnam(options.user.c_str());
    // vsftpd's PAM stack checks the shell (pam_shells), and vsftpd itself the home.
    if (!pw || !pw->pw_shell || !ShellListed(pw->pw_shell)) {
        error = "the shell of the system user " + options.user + " is not in /etc/shells";
        return false;
    }
    if (!pw->pw_dir || !IsFolder(pw->pw_dir)) {
        error = "the passwd home of the system user " + options.user + " does not exist";
        return false;
    }
    std::string out;
    for (int attempt = 0; attempt < 20 && !HasFastPassword(options.user, options.password);
         ++attempt) {
        out.clear();
        RunWithInput({"chpasswd", "-c", "SHA512"}, options.user + ":" + options.password + "\n",
                     &out);
        if (!HasFastPassword(options.user, options.password))
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!HasFastPassword(options.user, options.password)) {
        // chpasswd's own words name the user, never the password.
        error = "cannot set the password of the system user " + options.user + ": " + out;
        return false;
    }
    return true;
}

// `count` consecutive ports that are free now, below the range the kernel hands out for port 0
// (so FreePort of another server does not land in it); {0, 0} when none were found.
std::pair<int, int> FreePortRange(int count)
{
    std::random_device device;
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int first = 20000 + static_cast<int>(device() % 12000);
        bool free = true;
        for (int port = first; free && port < first + count; ++port) {
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            if (fd < 0)
                return {0, 0};
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            addr.sin_port = htons(static_cast<uint16_t>(port));
            free = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
            close(fd);
        }
        if (free)
            return {first, first + count - 1};
    }
    return {0, 0};
}

// The children of a process, read from /proc (field 4 of /proc/PID/stat is the parent).
std::vector<pid_t> ChildrenOf(pid_t parent)
{
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !isdigit(static_cast<unsigned char>(name[0])))
            continue;
        const std::string stat = ReadFile(entry.path().string() + "/stat");
        // The command name in parentheses may hold blanks; the fields after it do not.
        const size_t end = stat.rfind(')');
        if (end == std::string::npos)
            continue;
        char state = 0;
        int ppid = 0;
        if (sscanf(stat.c_str() + end + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
            out.push_back(static_cast<pid_t>(atoi(name.c_str())));
    }
    return out;
}

}  // namespace

std::string Vsftpd::Unavailable()
{
    if (geteuid() != 0)
        return "the vsftpd rig needs root (it logs in a system user and chroots)";
    if (access(VsftpdBinary().c_str(), X_OK) != 0)
        return std::string("vsftpd is not unpacked in ") + kVsftpdFolder +
               " (scripts/deps.sh unpacks it there)";
    return "";
}

Vsftpd::Vsftpd(const VsftpdOptions& options)
    : FtpServerHome(options.user, options.password), m_options(options), m_root("tw-vsftpd")
{
    m_error = Unavailable();
    if (!m_error.empty())
        return;
    if (m_root.Path().empty()) {
        m_error = "no temporary folder";
        return;
    }
    if (!PathExists("/etc/pam.d/vsftpd")) {
        // Another server may copy it at the same moment; either copy will do.
        std::error_code ec;
        fs::copy_file(std::string(kVsftpdFolder) + "/etc/pam.d/vsftpd", "/etc/pam.d/vsftpd", ec);
        if (!PathExists("/etc/pam.d/vsftpd")) {
            m_error = "no PAM service /etc/pam.d/vsftpd: " + ec.message();
            return;
        }
    }
    if (!EnsureSystemLogin(m_options, m_uid, m_gid, m_error))
        return;

    // The sessions run as the FTP user: every folder above the home must be passable.
    chmod(m_root.Path().c_str(), 0755);
    m_home = m_root / "home";
    MakeFolders(m_home, 0755);
    if (chown(m_home.c_str(), static_cast<uid_t>(m_uid), static_cast<gid_t>(m_gid)) != 0) {
        m_error = "cannot hand the home folder to " + m_options.user;
        return;
    }
    // vsftpd wants an empty folder owned by root, not writable by the FTP user.
    const std::string empty = m_root / "empty";
    MakeFolders(empty, 0755);
    const auto pasv = FreePortRange(20);
    if (pasv.first == 0) {
        m_error = "no free passive port range";
        return;
    }

    const std::string config = m_root / "vsftpd.conf";
    const std::string log = m_root / "vsftpd.log";
    for (int attempt = 0; attempt < 5 && !m_running; ++attempt) {
        // Not one of its own passive ports.
        do
            m_port = RestartablePort();
        while (m_port >= pasv.first && m_port <= pasv.second);
        std::ostringstream c;
        c << "listen=YES\n"
          << "listen_ipv6=NO\n"
          << "listen_address=127.0.0.1\n"
          << "listen_port=" << m_port << "\n"
          << "background=NO\n"
          << "anonymous_enable=NO\n"
          << "local_enable=YES\n"
          << "write_enable=YES\n"
          << "local_umask=022\n"
          << "local_root=" << m_home << "\n"
          << "chroot_local_user=YES\n"
          << "allow_writeable_chroot=YES\n"
          << "pasv_enable=YES\n"
          << "pasv_min_port=" << pasv.first << "\n"
          << "pasv_max_port=" << pasv.second << "\n"
          << "max_per_ip=" << m_options.maxPerIp << "\n"
          << "local_max_rate=" << m_options.localMaxRate << "\n"
          // The seccomp filter stays off, as in the configuration measured here: a session that
          // the filter killed would look like a server fault to a test.
          << "seccomp_sandbox=NO\n"
          << "pam_service_name=vsftpd\n"
          << "secure_chroot_dir=" << empty << "\n"
          << "xferlog_enable=NO\n"
          << "dirmessage_enable=NO\n";
        if (m_options.dataConnectionTimeout > 0)
            c << "data_connection_timeout=" << m_options.dataConnectionTimeout << "\n";
        if (!WriteFile(config, c.str())) {
            m_error = "cannot write " + config;
            return;
        }
        if (!m_process.Start({VsftpdBinary(), config}, log)) {
            m_error = "cannot start vsftpd";
            return;
        }
        // Watched in the kernel's table: a probing connection would count against max_per_ip.
        if (WaitForListening(m_process, m_port, 5000)) {
            m_running = true;
            m_argv = {VsftpdBinary(), config};
        } else {
            m_process.Stop();
        }
    }
    if (!m_running)
        m_error = "vsftpd did not start: " + ReadFile(log);
}

Vsftpd::~Vsftpd() { Stop(); }

bool Vsftpd::Restart()
{
    if (m_running || m_argv.empty())
        return m_running;
    if (m_process.Start(m_argv, m_root / "vsftpd.log") && WaitForListening(m_process, m_port, 5000))
        m_running = true;
    return m_running;
}

void Vsftpd::Stop() { Kill(); }

void Vsftpd::Kill()
{
    const pid_t listener = m_process.Pid();
    if (listener > 0) {
        // Each session of vsftpd makes a session (setsid) of its own, out of the listener's
        // process group, and lives on after the listener ends. The listener is held still (no
        // new session can start), then each session's group ends before the listener does.
        kill(listener, SIGSTOP);
        for (pid_t session : ChildrenOf(listener)) {
            kill(-session, SIGKILL);
            kill(session, SIGKILL);
        }
        kill(listener, SIGKILL);
    }
    m_process.Kill();
    m_running = false;
}

// ---- PHP -------------------------------------------------------------------------------------

PhpServer::PhpServer(const std::string& documentRoot, const std::string& router)
    : m_root(documentRoot), m_temp("tw-php")
{
    m_log = m_temp / "php.log";
    for (int attempt = 0; attempt < 5 && !m_running; ++attempt) {
        m_port = FreePort();
        // The built-in server runs OPcache, which serves a script rewritten within its two
        // seconds of revalidation from the cache: the tests rewrite helper scripts under one
        // name faster than that.
        std::vector<std::string> argv = {"php", "-d", "display_errors=0", "-d", "opcache.enable=0",
                                         "-S", "127.0.0.1:" + std::to_string(m_port), "-t", m_root};
        if (!router.empty())
            argv.push_back(router);
        if (!m_process.Start(argv, m_log))
            return;
        if (WaitForListening(m_process, m_port, 5000))
            m_running = true;
        else
            m_process.Stop();
    }
}

PhpServer::~PhpServer() { Stop(); }

void PhpServer::Stop()
{
    m_process.Stop();
    m_running = false;
}

std::string PhpServer::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + "/" + path;
}

// ---- fake FTP server -------------------------------------------------------------------------

namespace {

// The options go to the script as one JSON document.
std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string OptionsJson(const FakeFtpOptions& o)
{
    std::ostringstream j;
    j << "{\"user\":" << JsonString(o.user) << ",\"password\":" << JsonString(o.password)
      << ",\"entry\":" << JsonString(o.entryPath) << ",\"pwd_fails\":" << (o.pwdFails ? "true" : "false")
      << ",\"refuse_epsv\":" << (o.refuseEpsv ? "true" : "false")
      << ",\"refuse_pasv\":" << (o.refusePasv ? "true" : "false")
      << ",\"case_insensitive\":" << (o.caseInsensitive ? "true" : "false")
      << ",\"chmod_quoted\":" << (o.chmodQuotedAccepted ? "true" : "false")
      << ",\"greeting421_after\":" << o.greeting421After << ",\"open_limit\":" << o.openLimit << ",\"folders\":[";
    for (size_t i = 0; i < o.folders.size(); ++i)
        j << (i ? "," : "") << JsonString(o.folders[i]);
    j << "],\"files\":[";
    for (size_t i = 0; i < o.files.size(); ++i)
        j << (i ? "," : "") << "[" << JsonString(o.files[i].first) << ","
          << JsonString(o.files[i].second) << "]";
    j << "],\"rules\":[";
    for (size_t i = 0; i < o.rules.size(); ++i) {
        const FakeRule& r = o.rules[i];
        j << (i ? "," : "") << "{\"verb\":" << JsonString(r.verb) << ",\"reply\":"
          << JsonString(r.reply) << ",\"arg\":" << JsonString(r.argContains)
          << ",\"conn\":" << r.connection << ",\"times\":" << r.times << "}";
    }
    j << "]}";
    return j.str();
}

}  // namespace

namespace {

// The port a rig script bound (port 0) and wrote to its port file once it listens; 0 when it
// ended first or took more than five seconds.
int PortFromFile(const Process& process, const std::string& portFile)
{
    for (int i = 0; i < 1000; ++i) {
        const std::string text = ReadFile(portFile);
        if (!text.empty() && text.back() == '\n')
            return atoi(text.c_str());
        if (!process.Running())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}

}  // namespace

FakeFtp::FakeFtp(const FakeFtpOptions& options) : m_options(options), m_temp("tw-fake")
{
    const std::string config = m_temp / "options.json";
    WriteFile(config, OptionsJson(options));
    const std::string portFile = m_temp / "port";
    m_process.Start({access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3", SourceDir() + "/tests/rig/fake_ftp.py", "--options", config,
                     "--root", m_temp / "fs", "--log", m_temp / "commands.log", "--port-file",
                     portFile},
                    m_temp / "fake.log");
    m_port = PortFromFile(m_process, portFile);
    m_running = m_port > 0;
}

FakeFtp::~FakeFtp() { Stop(); }

void FakeFtp::Stop()
{
    m_process.Stop();
    m_running = false;
}

std::string FakeFtp::Url(const std::string& path) const
{
    return "ftp://" + EscapeLogin(m_options.user) + ":" + EscapeLogin(m_options.password) +
           "@127.0.0.1:" + std::to_string(m_port) + "/" + path;
}

std::vector<std::string> FakeFtp::ReadLog(const std::string& name) const
{
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(m_temp / name));
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

std::vector<FakeCommand> FakeFtp::Commands() const
{
    std::vector<FakeCommand> out;
    const auto lines = ReadLog("commands.log");
    for (size_t i = m_skip; i < lines.size(); ++i) {
        // connection TAB verb TAB argument
        const std::string& line = lines[i];
        const size_t a = line.find('\t');
        if (a == std::string::npos)
            continue;
        const size_t b = line.find('\t', a + 1);
        FakeCommand c;
        c.connection = atoi(line.substr(0, a).c_str());
        c.verb = line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
        if (b != std::string::npos)
            c.argument = line.substr(b + 1);
        out.push_back(c);
    }
    return out;
}

std::vector<FakeCommand> FakeFtp::Commands(const std::string& verb) const
{
    std::vector<FakeCommand> out;
    for (const auto& c : Commands())
        if (c.verb == verb)
            out.push_back(c);
    return out;
}

int FakeFtp::Count(const std::string& verb) const
{
    return static_cast<int>(Commands(verb).size());
}

int FakeFtp::Connections() const
{
    int n = 0;
    for (const auto& c : Commands())
        n = std::max(n, c.connection);
    return n;
}

void FakeFtp::ClearLog() { m_skip = ReadLog("commands.log").size(); }

std::string FakeFtp::FileContents(const std::string& absolutePath) const
{
    return ReadFile(m_temp / ("fs" + absolutePath));
}

bool FakeFtp::HasFile(const std::string& absolutePath) const
{
    const std::string p = m_temp / ("fs" + absolutePath);
    return PathExists(p) && !IsFolder(p);
}

bool FakeFtp::HasFolder(const std::string& absolutePath) const
{
    return IsFolder(m_temp / ("fs" + absolutePath));
}

int HoldFtpSession(int port, const std::string& user, const std::string& password)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    timeval wait{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    // Reads until a reply line with the given code has come.
    auto expect = [fd](const char* code) {
        std::string got;
        char c;
        while (::recv(fd, &c, 1, 0) == 1) {
            got += c;
            if (c == '\n') {
                if (got.compare(0, 4, std::string(code) + " ") == 0)
                    return true;
                got.clear();
            }
        }
        return false;
    };
    auto send = [fd](const std::string& line) { return ::send(fd, line.data(), line.size(), 0) == static_cast<ssize_t>(line.size()); };
    if (expect("220") && send("USER " + user + "\r\n") && expect("331") && send("PASS " + password + "\r\n") &&
        expect("230"))
        return fd;
    ::close(fd);
    return -1;
}

// ---- CutProxy ----------------------------------------------------------------------------------

CutProxy::CutProxy(int serverPort, const CutProxyOptions& options) : m_temp("tw-cut")
{
    const std::string portFile = m_temp / "port";
    std::vector<std::string> argv = {access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3",
                                     SourceDir() + "/tests/rig/cut_proxy.py", "--server-port",
                                     std::to_string(serverPort), "--port-file", portFile, "--log",
                                     m_temp / "cuts.log"};
    for (const auto& [name, bytes] : options.cuts) {
        argv.push_back("--cut");
        argv.push_back(name + ":" + std::to_string(bytes));
    }
    for (long long total : options.cutTotals) {
        argv.push_back("--cut-total");
        argv.push_back(std::to_string(total));
    }
    for (const auto& [verb, n] : options.dropBefore) {
        argv.push_back("--drop-before");
        argv.push_back(verb + ":" + std::to_string(n));
    }
    for (const auto& [verb, n] : options.dropAfter) {
        argv.push_back("--drop-after");
        argv.push_back(verb + ":" + std::to_string(n));
    }
    const std::pair<const char*, int> resets[] = {
        {"--reset-every", options.resetEvery}, {"--reset-chance", options.resetChance}, {"--reset-seed", options.resetSeed}};
    for (const auto& [flag, value] : resets) {
        if (value != 0) {
            argv.push_back(flag);
            argv.push_back(std::to_string(value));
        }
    }
    m_process.Start(argv, m_temp / "proxy.log");
    m_port = PortFromFile(m_process, portFile);
}

CutProxy::~CutProxy() { m_process.Stop(); }

std::vector<std::string> CutProxy::Drops() const
{
    std::vector<std::string> out;
    std::istringstream in(ReadFile(m_temp / "cuts.log"));
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, 5, "DROP\t") == 0)
            out.push_back(line.substr(5));
    return out;
}

namespace {

// The proxy's log lines of one kind ("CUT", "RESET"): STOR argument, bytes the server got.
std::vector<CutEvent> ProxyEvents(const std::string& log, const std::string& kind)
{
    std::vector<CutEvent> out;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        const size_t a = line.find('\t');
        const size_t b = line.rfind('\t');
        if (a == std::string::npos || b == a || line.compare(0, a, kind) != 0)
            continue;
        out.push_back({line.substr(a + 1, b - a - 1), atoll(line.c_str() + b + 1)});
    }
    return out;
}

}  // namespace

std::vector<CutEvent> CutProxy::Cuts() const { return ProxyEvents(ReadFile(m_temp / "cuts.log"), "CUT"); }

std::vector<CutEvent> CutProxy::Resets() const { return ProxyEvents(ReadFile(m_temp / "cuts.log"), "RESET"); }

// ---- SlowPeer ----------------------------------------------------------------------------------

SlowPeer::SlowPeer(const SlowPeerOptions& options) : m_temp("tw-slow")
{
    const std::string portFile = m_temp / "port";
    std::vector<std::string> argv = {access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3",
                                     SourceDir() + "/tests/rig/slow_peer.py", options.mode, "--port-file", portFile,
                                     "--log", m_temp / "accepted.log", "--interval",
                                     std::to_string(options.interval), "--thaw", m_temp / "thaw"};
    if (options.target > 0) {
        argv.push_back("--target");
        argv.push_back(std::to_string(options.target));
    }
    if (options.freezeAfter >= 0) {
        argv.push_back("--freeze-after");
        argv.push_back(std::to_string(options.freezeAfter));
    }
    m_process.Start(argv, m_temp / "peer.log");
    m_port = PortFromFile(m_process, portFile);
    m_running = m_port > 0;
}

SlowPeer::~SlowPeer() { Stop(); }

void SlowPeer::Stop()
{
    m_process.Stop();
    m_running = false;
}

std::string SlowPeer::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + "/" + path;
}

int SlowPeer::Count(const std::string& kind) const
{
    std::istringstream in(ReadFile(m_temp / "accepted.log"));
    std::string when;
    std::string what;
    int n = 0;
    while (in >> when >> what)
        n += what == kind ? 1 : 0;
    return n;
}

void SlowPeer::Thaw() { WriteFile(m_temp / "thaw", ""); }

}  // namespace rig
