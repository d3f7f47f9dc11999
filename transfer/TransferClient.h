#pragma once
// CTransferClient is the one object through which the program speaks FTP and HTTP. It wraps one
// libcurl easy handle: a request runs either on a fresh handle made for it, or (HandleUse::Kept) on
// the handle kept between Open and Close, whose FTP control connection then serves every
// following request with one login, one change of folder per folder and one TYPE per
// connection. A client is used by one thread at a time; every thread makes its own clients.
//
// Addresses are UTF-8. The path of an FTP address is given raw ("www/my shop/a#1.php"): the
// client encodes each segment itself, so names reach the server as they are; "/" separates
// folders ("\\" is a character of a name) and empty components are skipped. User name and password inside an address
// are escaped by the caller with Escape; an address is never logged or shown by the client.
// The arguments of MKD, RMD, DELE and SITE go to the server as they are; a path or command that
// holds CR, LF or NUL is refused (result 2) before anything is sent. Results are the numbers of
// TransferResult.h.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include <wx/string.h>

#include "transfer/TransferInterfaces.h"
#include "transfer/TransferResult.h"

class CFormData;
class CTransferControl;

// Which libcurl handle a request runs on: Kept, the handle kept between Open and Close, whose
// FTP session serves every request with one login (43 when there is none); Fresh, a handle made
// for this request alone.
enum class HandleUse { Fresh, Kept };

// Whether a request that got no answer (a refused or dropped connection) is made again on a new
// connection: Once sends it one time only; Retry tries up to three times.
enum class RetryPolicy { Once, Retry };

inline RetryPolicy RetryWhen(bool retry) { return retry ? RetryPolicy::Retry : RetryPolicy::Once; }

struct curl_slist;

class CTransferClient {
public:
    // Process-wide set-up of libcurl: once before any client is made, once after the last.
    static int GlobalInit();
    static int GlobalCleanup();

    // FTP data connections opened by the server (active mode) instead of passive mode.
    // Returns the previous value.
    static bool SetActiveMode(bool active);
    static bool IsActiveMode();
    // Whether SetPermissions puts the path between double quotes (on at start). Servers differ:
    // some take the quotes as part of the name. Until a form is set here or has worked, the
    // form is not known, and SetPermissions learns it: the quoted form first, the plain one
    // when the server refused that, and the form that worked holds for the rest of the run.
    static void SetChmodQuoting(bool quoted);
    static bool IsChmodQuoting();
    static bool IsChmodQuotingKnown();
    // Back to not known (a new server).
    static void ForgetChmodQuoting();

    // Every byte that is not an ASCII letter or digit becomes "%XX" (upper-case hex); for the
    // user name and password inside FTP addresses.
    static std::string Escape(const std::string& text);
    // Every blank becomes "%20", nothing else changes; for the paths of HTTP addresses.
    static std::string EncodeSpaces(const std::string& text);

    // The bounds of every HTTP request of the program: the wait for its connection, and the
    // longest silence once connected (less than a byte a second for that long). A request that
    // is not connected within the first ends with 7, one that went silent with 28. A time-out
    // is not tried again over HTTP, so the caller hears of it within these bounds.
    static constexpr int kHttpConnectSeconds = 15;
    static constexpr int kHttpSilenceSeconds = 30;
    // The longest silence of an FTP data transfer (download, listing, upload) unless the client
    // is given another (SetStallTimeout): a connection that died mid-file is noticed within it,
    // and its result (28) says the connection was lost (IsConnectionLost), so the file can be
    // sent again on a fresh one. A slow transfer that still moves is never cut. libcurl measures
    // the rate over its last few seconds, so a transfer that stops dead ends 3 to 6 s after
    // this: within 15 s of the last byte.
    static constexpr int kFtpSilenceSeconds = 8;

    // The size bounds of what a request keeps of a peer's answer, by what the answer is. Past
    // its bound a request ends at once with kTransferAnswerTooLong, keeping what came so far.
    static constexpr size_t kHelperAnswerBound = 1u << 20;      // Get: a helper script's answer
    static constexpr size_t kListingBound = 24u << 20;          // List: 100,000 entries of 240 bytes
    static constexpr size_t kDownloadBound = 16u << 20;         // Download, unless the caller sets one
    static constexpr size_t kReportAnswerBound = 64u << 10;     // PostForm: an error report's answer
    // An FTP reply line (or HTTP header line) longer than this never ends as far as we are
    // concerned: the request ends with kTransferReplyDidNotEnd.
    static constexpr size_t kReplyLineBound = 64u << 10;

    CTransferClient();
    CTransferClient(const CTransferClient&) = delete;
    CTransferClient& operator=(const CTransferClient&) = delete;
    // Releases a kept handle still open.
    virtual ~CTransferClient();

    void SetConnectTimeout(int seconds);
    void SetResponseTimeout(int seconds);
    // Longest time without a single byte for Get, Download and every upload (0: no limit); the
    // request then ends with 28. A slow transfer that still moves is never cut. Unset, HTTP
    // requests have kHttpSilenceSeconds and FTP transfers a longer bound of their own.
    void SetStallTimeout(int seconds);
    // The size bound of the following requests' answers, in bytes, for an answer whose size the
    // caller knows (a download of an announced size); 0 gives each request its kind's bound
    // above. Never larger than needed: what is kept lives in memory twice (data and out).
    void SetAnswerBound(size_t bytes) { m_answerBound = bytes; }
    // Overall ceiling of PostForm, which runs on the window thread.
    void SetPostTimeout(int seconds);
    // Longest silence of a PostForm (0: none but the ceiling); it ends with 28.
    void SetPostSilenceTimeout(int seconds);
    // The control whose stop ends this client's requests (result 42) and which a paused owner
    // uses to hold the next request back. Null (the default): the control of the thread that
    // runs the request (CTransferControl::Scope), if it has one.
    void SetControl(CTransferControl* control) { m_control = control; }
    // The label handed to the progress sink with every report of the following transfers.
    void SetProgressInfo(const std::string& name, int index, int count);

    // The kept handle. Open is true when libcurl gave a handle.
    bool Open();
    bool Close();
    bool HasKeptHandle() const { return m_kept != nullptr; }
    // The kept handle when the client has one, else a fresh one: for callers handed a client
    // that may not be open.
    HandleUse KeptHandleIfOpen() const { return HasKeptHandle() ? HandleUse::Kept : HandleUse::Fresh; }

    // Requests.
    int Get(const std::string& url, std::string& out, RetryPolicy retry);
    int Download(const std::string& url, CProgressSink* sink, std::string& out, HandleUse handle);
    // timeoutSeconds -1: no overall limit.
    int List(const std::string& url, std::string& out, int timeoutSeconds, HandleUse handle);
    // The same listing with dot files (".htaccess"), which servers leave out unless asked:
    // "LIST -a". A server that takes "-a" for a name lists nothing or refuses.
    int ListAll(const std::string& url, std::string& out, int timeoutSeconds, HandleUse handle);
    // The listing with dot files where the server gives it, else the plain one: "LIST -a",
    // then "LIST" when that fails or lists nothing.
    int ListWithDotFiles(const std::string& url, std::string& out, int timeoutSeconds, HandleUse handle);
    int UploadData(const std::string& url, const void* data, size_t length, RetryPolicy retry, HandleUse handle);
    int UploadDataWithRetry(const std::string& url, const void* data, size_t length, HandleUse handle);
    // UploadData, then the file's size as its folder's listing shows it: a server
    // can answer 226 and keep only part of a file, so a file held short is sent once more, and
    // still short gives kTransferStoredShort. A listing that cannot be had, or that does not
    // show the file, leaves the upload's own result. heldSize: the size seen (-1: none).
    int UploadDataChecked(const std::string& url, const void* data, size_t length, RetryPolicy retry,
                          HandleUse handle, int64_t* heldSize = nullptr);
    // size -1 when unknown.
    int UploadFromSource(const std::string& url, CUploadSource* source, CProgressSink* sink,
                         int64_t size, HandleUse handle);
    // Paths are relative to the folder of url and sent as they are. A look is sent once unless
    // asked to retry; a folder's make or removal always retries.
    int CheckDir(const std::string& url, const std::string& path, HandleUse handle,
                 RetryPolicy retry = RetryPolicy::Once);
    int MakeDir(const std::string& url, const std::string& path, HandleUse handle);
    int RemoveDir(const std::string& url, const std::string& path, HandleUse handle);
    int DeleteFile(const std::string& url, const std::string& path, HandleUse handle);
    // "SITE chmod"; while the quoting form is not known, in both forms (see SetChmodQuoting): a
    // refusal then is the plain form's.
    int SetPermissions(const std::string& url, const std::string& path, const std::string& mode, HandleUse handle);
    int SendCommands(const std::string& url, const std::vector<std::string>& commands, HandleUse handle);
    // The folder of the FTP address url (ending in "/") as the server names it from its root,
    // ending in "/": the login folder and the address's folders, the folder the kept
    // connection's requests change into. Empty while the login folder is not known (no request
    // made yet on this account, or a server whose PWD reply was not understood).
    std::string ServerFolderPath(const std::string& url) const;
    int PostForm(const std::string& url, CFormData& form, std::string& out);

    // libcurl's text of the last result (for a 421 the server's own reply line; for an HTTP
    // time-out which bound was reached).
    std::string GetResultText() const;
    // The body of the last Get, Download, List or PostForm, or the last upload's bytes. The
    // reference stays valid for the client's life; a progress sink may read it mid-download.
    std::string& GetData() { return m_data; }
    int GetResponseCode() const { return m_responseCode; }
    int GetLastResult() const { return m_lastResult; }
    // Whether the last request had a connection to its server (its request was sent): a
    // time-out then means the server went silent, not that no connection came.
    bool ReachedServer() const { return m_reachedServer; }
    // The last FTP reply line seen on the kept handle, with its CR LF; "" without one. After a
    // failed request whose last reply line is not an error reply (4xx, 5xx), GetResultText with
    // a CR LF instead: the reply that error texts quote must name the cause, and a positive
    // reply such as "350 RNFR accepted" before a lost connection does not.
    std::string GetLastReply() const;
    // The code of the last request's reply: libcurl's, else that of the last reply line; 0
    // without either.
    int GetLastReplyCode() const;
    // The failure text of the last DeleteFile, CheckDir, MakeDir, SendCommands or List.
    const std::string& GetErrorText() const { return m_errorText; }
    // The verbs of the FTP commands the last request sent (never an argument), in order.
    const std::vector<std::string>& GetSentVerbs() const { return m_sentVerbs; }

    // Whether a result ends the retry loop.
    static bool IsFinal(int result, int reply);

private:
    // The shape of a request, which picks the libcurl options Run sets for it.
    enum class Kind { Get, Download, List, Upload, CheckDir, Commands, Post };
    struct Request;
    // How many more times a transfer that libcurl ended before its data came is tried.
    static constexpr int kCutShortRetries = 2;
    // The bound of the listing that checks an uploaded file's size.
    static constexpr int kCheckListSeconds = 30;
    // Whether a request only sends commands: no data connection, nothing listed or moved.
    static bool IsCommandOnly(Kind kind) { return kind == Kind::CheckDir || kind == Kind::Commands; }

    class ActiveControl;

    // One request, in the steps below: its commands checked, the control's checkpoint, its
    // attempts on a handle, the handle and result seen to at its end.
    int Run(Request& request);
    // The end of a request refused before anything was sent.
    int RefuseRequest(const Request& request, int result);
    // The request's commands as libcurl's list; kTransferOk, or the refusal (nothing then left).
    int PrepareCommands(Request& request, curl_slist** commands);
    // A new handle in place of handle (the kept one, too, when the request keeps it), so the
    // next attempt opens a new connection. False when none could be made.
    bool ReplaceHandle(const Request& request, void*& handle);
    // One attempt on handle; false when it could not be made (result then as it was).
    bool PerformAttempt(Request& request, void* handle, curl_slist* commands, CTransferControl* control,
                        int& result);
    // The attempts the request is given; cutShort: the last ended on a preliminary reply.
    int RunAttempts(Request& request, void*& handle, curl_slist* commands, CTransferControl* control,
                    bool& cutShort);
    int EndRun(Request& request, void* handle, int result);
    // A listing with libcurl's "LIST", or command instead when it is not empty.
    int RunList(const std::string& url, std::string& out, int timeoutSeconds, HandleUse handle, const char* command);
    void ApplyOptions(void* handle, Request& request);
    // The wait for a server's reply to a command of this request, in seconds.
    long ResponseTimeoutFor(const Request& request) const;
    void InstallProgress(void* handle);
    std::string BuildFtpUrl(Request& request, bool& needFreshHandle);
    void NoteConnectionState(void* handle, const Request& request, int curlCode);
    void ForgetConnectionState();
    // False when the line would pass kReplyLineBound (the request then ends).
    bool OnHeaderBytes(const char* bytes, size_t size);
    // False when the bytes would pass the request's size bound (the request then ends).
    bool OnBodyBytes(const char* bytes, size_t size);
    size_t AnswerBoundFor(const Request& request) const;

    friend struct TransferCallbacks;

    void* m_kept = nullptr;  // the kept easy handle
    std::string m_data;
    size_t m_answerBound = 0;                 // 0: the request kind's own bound
    size_t m_requestBound = kHelperAnswerBound;  // the bound of the request that runs
    BoundHit m_boundHit = BoundHit::None;
    char m_errorBuffer[256] = {};  // libcurl's own text of the request's failure (CURL_ERROR_SIZE)
    size_t m_readPosition = 0;
    CUploadSource* m_source = nullptr;
    CProgressSink* m_sink = nullptr;
    std::string m_errorText;
    int m_connectTimeout = 20;
    int m_responseTimeout = 20;
    int m_stallTimeout = -1;  // -1: the protocol's own bound
    int m_postTimeout = 600;
    int m_postSilenceTimeout = 60;
    CTransferControl* m_control = nullptr;
    CTransferControl* m_activeControl = nullptr;  // the control of the request that runs now
    int m_progressIndex = 0;
    int m_progressCount = 0;
    std::string m_progressName;
    int m_lastResult = 0;
    int m_curlResult = 0;  // libcurl's own code of the last request, before mapping
    int m_responseCode = 0;
    bool m_reachedServer = false;

    // Reply lines: the last one on the kept handle (GetLastReply), the last one of any request
    // (the text of a 421), and what they told about the login.
    bool m_onKeptHandle = false;
    bool m_ftpRequest = false;
    std::string m_lastReply;
    std::string m_lastLine;
    std::string m_partialReply;
    LoginTrace m_login;
    std::vector<std::string> m_sentVerbs;

    // What the kept handle's control connection is known to hold: the account it logged in to,
    // the entry path it reported, and the folder form of the last request that reached it.
    std::string m_connAuthority;
    std::string m_entryPath;
    bool m_entryKnown = false;
    bool m_handleUsed = false;
    std::string m_lastFolderKey;
    std::string m_lastFolderForm;

    static std::atomic<bool> s_initialised;
    static std::atomic<bool> s_activeMode;
    static std::atomic<bool> s_chmodQuoting;
    static std::atomic<bool> s_chmodQuotingKnown;
    // One "SITE chmod" in the given form.
    int SendChmod(const std::string& url, const std::string& path, const std::string& mode, HandleUse handle,
                  bool quoted);
};

// The translated text the windows show for a transfer result ("" for results without one).
wxString GetTransferErrorText(int code);

// The code of a reply line ("213 1234" gives 213); 0 when the line does not start with three digits.
int ReplyCodeOf(const std::string& reply);

// A server's reply lines as a box shows them: each line ends in LF alone, without the CR the
// protocol puts before it.
std::string ReplyForDisplay(const std::string& reply);
