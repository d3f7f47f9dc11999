#pragma once
// The test rig: real servers on loopback for the protocol tests, each started by a test or a
// suite and stopped by its destructor (also when the test fails). Every server binds to
// 127.0.0.1 on a free port; nothing leaves the machine.
//
//   rig::PureFtpd ftp;                       // pure-ftpd with a virtual user, home folder on disk
//   ASSERT_TRUE(ftp.Running()) << ftp.Error();
//   client.UploadData(ftp.Url("www/a.txt"), ...);
//   EXPECT_EQ(rig::ReadFile(ftp.HomePath("www/a.txt")), "...");
//
//   rig::Vsftpd vs;                          // vsftpd with a system user (skip when absent)
//   rig::PhpServer php(folder);              // php -S serving a folder
//   rig::FakeFtp fake(rig::FakeFtpOptions{}); // scripted FTP server with a command log
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace rig {

// ---- small helpers -------------------------------------------------------------------------

// A free TCP port on 127.0.0.1 (bound once and released, so a server can take it).
int FreePort();
// Waits until something accepts TCP connections on 127.0.0.1:port; false after timeoutMs.
bool WaitForPort(int port, int timeoutMs);
// True when the process owner itself holds a socket that listens at port (read from the
// kernel's tables, without a connection).
bool ListensAt(pid_t owner, int port);
std::string ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::string& data);
bool MakeFolders(const std::string& path, int mode = 0755);
bool PathExists(const std::string& path);
// An FTP session logged in on 127.0.0.1:port over a raw socket and left open (it counts against
// the server's connection limits until the descriptor is closed); the descriptor, or -1.
int HoldFtpSession(int port, const std::string& user, const std::string& password);
bool IsFolder(const std::string& path);
// Permission bits of a file or folder (for instance 0644), -1 when it does not exist.
int FileMode(const std::string& path);
// Removes a file or a folder tree.
void RemoveTree(const std::string& path);

// A fresh folder under the system's temporary folder, removed with everything in it by the
// destructor.
class TempFolder {
public:
    explicit TempFolder(const std::string& tag = "tw-rig");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& rel) const;

private:
    std::string m_path;
};

// A child process in a process group of its own, killed with its group by Stop or the
// destructor, and killed by the kernel when the test process dies.
class Process {
public:
    Process() = default;
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    // Starts argv[0] (looked up in PATH) with the given arguments; stdout and stderr go to
    // logPath when it is not empty, else to /dev/null.
    bool Start(const std::vector<std::string>& argv, const std::string& logPath = "");
    void Stop();
    // Ends the process group at once (SIGKILL, no chance to tidy), as a crash would.
    void Kill();
    bool Running() const;
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

// Every file or folder below root (found on disk) that is an installer's work folder
// ("twk-work-dir-...") or bears the name of one of the PHP helpers the tests' packages carry.
std::vector<std::string> HelperLeftovers(const std::string& root);

// Runs a command to its end; returns its exit status (-1 when it could not run). Output is
// appended to *output when given.
int RunCommand(const std::vector<std::string>& argv, std::string* output = nullptr);
// The system user name with its ids, made with that home and shell when missing; tests side by
// side may ask for it at the same moment, so every look and change is made under one lock of the
// machine's. The FTP servers' sessions run as the user kFtpUser.
bool EnsureSystemUser(const std::string& name, const std::string& home, const std::string& shell, int& uid, int& gid,
                      std::string& error);
constexpr const char* kFtpUser = "twftp";

// ---- FTP servers with a home on disk ---------------------------------------------------------

// What the rig's real FTP servers share: one FTP user whose home (the FTP root "/") lies on this
// machine's disk, where the test reads what arrived and puts what should be there.
class FtpServerHome {
public:
    bool Running() const { return m_running; }
    const std::string& Error() const { return m_error; }
    int Port() const { return m_port; }
    const std::string& User() const { return m_user; }
    const std::string& Password() const { return m_password; }
    // The FTP user's home on disk (the FTP root "/").
    const std::string& Home() const { return m_home; }
    std::string HomePath(const std::string& rel) const;
    // "ftp://user:password@127.0.0.1:port/" + path, login escaped.
    std::string Url(const std::string& path = "") const;
    // The same with another login (wrong-login tests).
    std::string UrlWithLogin(const std::string& user, const std::string& password,
                             const std::string& path = "") const;
    // Makes a file or folder in the home owned by the FTP user, as an upload would have.
    bool PutFile(const std::string& rel, const std::string& data, int mode = 0644);
    bool PutFolder(const std::string& rel, int mode = 0755);

protected:
    FtpServerHome(std::string user, std::string password)
        : m_user(std::move(user)), m_password(std::move(password))
    {
    }
    ~FtpServerHome() = default;

    std::string m_user;
    std::string m_password;
    std::string m_home;
    std::string m_error;
    int m_port = 0;
    int m_uid = -1;
    int m_gid = -1;
    bool m_running = false;
};

// ---- pure-ftpd ------------------------------------------------------------------------------

struct PureFtpdOptions {
    std::string user = "twuser";
    std::string password = "tw-pass-1";
    int perIpLimit = 0;            // -C N: connections past N from one address get a 421
    bool noChmod = false;          // -R: SITE chmod refused
    std::string readOnlyFolder;    // a folder in the home that the FTP user cannot write to
    int bandwidthKBps = 0;         // -T N: every session moves at most N KB/s (0: no limit)
};

// pure-ftpd from Debian with one virtual user, chrooted into a home folder the test can read
// and write. The sessions run as the system user "twftp" (created when missing), because
// pure-ftpd ignores its no-chmod switch for root. The login is fast (SHA-512 crypt hash).
class PureFtpd : public FtpServerHome {
public:
    explicit PureFtpd(const PureFtpdOptions& options = PureFtpdOptions());
    ~PureFtpd();
    PureFtpd(const PureFtpd&) = delete;
    PureFtpd& operator=(const PureFtpd&) = delete;

    void Stop();
    // Ends the server and its sessions at once (SIGKILL), as a crash of the server would.
    void Kill();
    // Starts the stopped server again on the same port with the same home.
    bool Restart();

private:
    PureFtpdOptions m_options;
    TempFolder m_root;
    Process m_process;
    std::vector<std::string> m_argv;
};

// ---- vsftpd ----------------------------------------------------------------------------------

// vsftpd is the other common Linux FTP server, and it differs from pure-ftpd where uploads notice:
// a data connection that stalls for data_connection_timeout seconds is dropped with "421 Data
// timeout. Reconnect. Sorry." on the control connection, local_max_rate slows every session,
// max_per_ip refuses extra connections with a 421, and listings leave out dot files (.htaccess).
//
// Its Debian package conflicts with pure-ftpd's, so scripts/deps.sh unpacks it into
// /opt/tw-vsftpd (apt-get download, dpkg-deb -x) and installs its PAM service as
// /etc/pam.d/vsftpd; the rig copies that PAM file too when it is missing. Tests skip when
// Vsftpd::Unavailable() gives a reason:
//
//   if (const std::string why = rig::Vsftpd::Unavailable(); !why.empty())
//       GTEST_SKIP() << why;
//   rig::Vsftpd ftp;
//   ASSERT_TRUE(ftp.Running()) << ftp.Error();
//
// vsftpd logs in system users through PAM, so the FTP user is a system user (created when
// missing, with /bin/sh as its shell because PAM's pam_shells wants a shell of /etc/shells, and
// the empty root-owned folder /var/lib/tw-vsftpd as its passwd home). Its password is set with
// chpasswd as a SHA-512 hash (a fast login) when it differs. Servers that run at the same time
// with the same user must therefore use the same password (the default does). Each server has
// its own configuration, home (local_root, chrooted, writable: allow_writeable_chroot=YES),
// secure_chroot_dir and passive port range in a temporary folder, and listens on 127.0.0.1 only.
struct VsftpdOptions {
    std::string user = "twvsftp";     // a system user
    std::string password = "tw-pass-1";
    int dataConnectionTimeout = 0;    // seconds a data connection may stall (0: vsftpd's 300)
    int localMaxRate = 0;             // bytes per second for each session (0: no limit)
    int maxPerIp = 0;                 // connections past N from one address get a 421 (0: none)
};

class Vsftpd : public FtpServerHome {
public:
    // Why no vsftpd can run here ("" when it can): not root, or not unpacked in /opt/tw-vsftpd.
    static std::string Unavailable();

    explicit Vsftpd(const VsftpdOptions& options = VsftpdOptions());
    ~Vsftpd();
    Vsftpd(const Vsftpd&) = delete;
    Vsftpd& operator=(const Vsftpd&) = delete;

    // Ends the server and every session it has open (vsftpd's sessions leave its process
    // group, so they are found as its children).
    void Stop();
    // The same by SIGKILL alone, as a crash of the server would end it.
    void Kill();
    // Starts the stopped server again on the same port with the same home and configuration.
    bool Restart();

private:
    VsftpdOptions m_options;
    TempFolder m_root;
    Process m_process;
    std::vector<std::string> m_argv;
};

// ---- PHP's built-in server -------------------------------------------------------------------

class PhpServer {
public:
    // Serves the folder on a free port (display_errors off, so answers stay exact).
    // router: a PHP router script (php -S's own notion) that sees every request first; empty for none.
    explicit PhpServer(const std::string& documentRoot, const std::string& router = "");
    ~PhpServer();
    PhpServer(const PhpServer&) = delete;
    PhpServer& operator=(const PhpServer&) = delete;

    bool Running() const { return m_running; }
    int Port() const { return m_port; }
    // "http://127.0.0.1:port/" + path.
    std::string Url(const std::string& path = "") const;
    const std::string& LogPath() const { return m_log; }
    void Stop();

private:
    std::string m_root;
    std::string m_log;
    int m_port = 0;
    bool m_running = false;
    TempFolder m_temp;
    Process m_process;
};

// ---- scripted fake FTP server (tests/rig/fake_ftp.py) ----------------------------------------

// One injected reply: when a command whose verb is `verb` (and, when given, whose argument
// contains `argContains`) arrives on connection `connection` (0: any; connections count
// from 1), the server answers `reply` instead of its own answer, `times` times (-1: always).
// The reply "DROP" closes the control connection without an answer; "DEADPORT" (for EPSV or
// PASV) names a data port nobody listens on; "AFTER 451 ..." (for STOR) takes the data first and
// then answers the rest instead of 226; "HOLD /path" (for STOR) takes and stores the data but
// holds its 226 back until the file /path exists (30 s at most); "AFTER DROP" (for STOR) takes
// the data and closes the control connection without a final reply; "CUT N" (for STOR) takes N
// bytes, drops the data connection and answers 426; "SHORT N" (for STOR) takes all the data,
// keeps only its first N bytes and answers 226; "SILENT" never answers the
// command; "STALL" (for STOR) opens the data connection and never reads from it. The verb
// "GREETING" replaces the greeting.
struct FakeRule {
    FakeRule() = default;
    FakeRule(std::string verb_, std::string reply_, std::string argContains_ = "",
             int connection_ = 0, int times_ = -1)
        : verb(std::move(verb_)), reply(std::move(reply_)), argContains(std::move(argContains_)),
          connection(connection_), times(times_)
    {
    }
    std::string verb;
    std::string reply;
    std::string argContains;
    int connection = 0;
    int times = -1;
};

struct FakeFtpOptions {
    std::string user = "u";
    std::string password = "p";
    std::string entryPath = "/home/web";  // the folder PWD names after login
    bool pwdFails = false;                 // PWD refused: no entry path
    bool refuseEpsv = false;               // EPSV answered 500 (clients fall back to PASV)
    bool refusePasv = false;               // PASV answered 500
    bool caseInsensitive = false;          // folder names compared without case
    bool chmodQuotedAccepted = true;       // SITE chmod MODE "path" accepted
    int greeting421After = 0;              // connections past N get a 421 greeting
    int openLimit = 0;                     // a connection while N others are open gets a 421 greeting
    std::vector<std::string> folders;      // folders that exist (absolute), "/" and entry always
    std::vector<std::pair<std::string, std::string>> files;  // absolute path, contents
    std::vector<FakeRule> rules;
};

struct FakeCommand {
    int connection = 0;   // from 1, in the order the server accepted them
    std::string verb;     // upper case
    std::string argument; // as sent ("****" for PASS)
};

class FakeFtp {
public:
    explicit FakeFtp(const FakeFtpOptions& options = FakeFtpOptions());
    ~FakeFtp();
    FakeFtp(const FakeFtp&) = delete;
    FakeFtp& operator=(const FakeFtp&) = delete;

    bool Running() const { return m_running; }
    int Port() const { return m_port; }
    std::string Url(const std::string& path = "") const;
    // Every command received so far, in order; a "CONNECT" entry marks each new connection.
    std::vector<FakeCommand> Commands() const;
    // The commands with this verb.
    std::vector<FakeCommand> Commands(const std::string& verb) const;
    int Count(const std::string& verb) const;
    int Connections() const;
    // Forgets the commands logged so far (only later ones are returned).
    void ClearLog();
    // Files the server holds now (absolute path -> contents) and its folders.
    std::string FileContents(const std::string& absolutePath) const;
    bool HasFile(const std::string& absolutePath) const;
    bool HasFolder(const std::string& absolutePath) const;
    void Stop();

private:
    std::vector<std::string> ReadLog(const std::string& name) const;

    FakeFtpOptions m_options;
    TempFolder m_temp;
    int m_port = 0;
    bool m_running = false;
    size_t m_skip = 0;
    Process m_process;
};

// ---- a proxy that cuts uploads short (tests/rig/cut_proxy.py) ---------------------------------

// Between the client and one of the rig's FTP servers: control connections are relayed, passive
// replies rewritten to data ports of the proxy's own, and chosen uploads ended early and cleanly
// towards the server (which keeps a short file and answers 226) while the client's data is still
// taken, so the client sees a transfer that went well; or chosen upload data connections reset
// both ways. Point the client at Port().
struct CutProxyOptions {
    std::vector<std::pair<std::string, int>> cuts;  // file name, bytes: its first upload is cut there
    std::vector<long long> cutTotals;               // bytes of all upload data together
    // Control commands (verb, n: the n-th over all connections) at which the control
    // connection ends: before it is passed on, or after it, with the server's answer lost.
    std::vector<std::pair<std::string, int>> dropBefore;
    std::vector<std::pair<std::string, int>> dropAfter;
    // Upload data connections reset both ways (TCP RST) once half of their first data has
    // reached the server: every resetEvery-th of them, or each with a chance of 1 in
    // resetChance drawn from a generator seeded by resetSeed (0: none).
    int resetEvery = 0;
    int resetChance = 0;
    int resetSeed = 0;
};

struct CutEvent {
    std::string argument;  // the STOR argument
    long long kept = 0;    // bytes the server got
};

class CutProxy {
public:
    CutProxy(int serverPort, const CutProxyOptions& options);
    ~CutProxy();
    CutProxy(const CutProxy&) = delete;
    CutProxy& operator=(const CutProxy&) = delete;
    bool Running() const { return m_port > 0; }
    int Port() const { return m_port; }
    // The uploads cut so far.
    std::vector<CutEvent> Cuts() const;
    // The control commands at which a connection was ended so far.
    std::vector<std::string> Drops() const;
    // The upload data connections reset so far (kept: the bytes passed on before the reset).
    std::vector<CutEvent> Resets() const;

private:
    TempFolder m_temp;
    int m_port = 0;
    Process m_process;
};

// ---- peers that stall (tests/rig/slow_peer.py) -----------------------------------------------

// "silent": a web server that accepts every connection and never answers. "trickle": one that
// reads the request and then sends a byte every interval seconds. "proxy": a TCP proxy in front
// of the FTP server on port target (passive data connections pass through it too) that freezes
// every connection once freezeAfter bytes of upload data have passed: nothing moves, nothing is
// closed, and new connections are accepted and never answered, until Thaw; then new connections
// pass and the frozen ones stay frozen.
struct SlowPeerOptions {
    std::string mode = "silent";
    int interval = 20;
    int target = 0;
    long long freezeAfter = -1;  // -1: never
};

class SlowPeer {
public:
    explicit SlowPeer(const SlowPeerOptions& options = SlowPeerOptions());
    ~SlowPeer();
    SlowPeer(const SlowPeer&) = delete;
    SlowPeer& operator=(const SlowPeer&) = delete;

    bool Running() const { return m_running; }
    int Port() const { return m_port; }
    // "http://127.0.0.1:port/" + path.
    std::string Url(const std::string& path = "") const;
    // Connections accepted so far of a kind: "silent", "trickle", "control" or "data"; "freeze"
    // counts the proxy's freeze.
    int Count(const std::string& kind) const;
    void Thaw();
    void Stop();

private:
    TempFolder m_temp;
    int m_port = 0;
    bool m_running = false;
    Process m_process;
};

}  // namespace rig
