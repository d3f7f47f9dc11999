#include "transfer/TransferClient.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <curl/curl.h>
#include <sys/select.h>
#include <thread>
#include <type_traits>
#include <wx/intl.h>

#include "platform/UrlText.h"
#include "transfer/FTPListing.h"
#include "transfer/FormData.h"
#include "transfer/TransferControl.h"

static_assert(std::is_same_v<curl_off_t, int64_t> || sizeof(curl_off_t) == sizeof(int64_t));

std::atomic<bool> CTransferClient::s_initialised{false};
std::atomic<bool> CTransferClient::s_activeMode{false};
std::atomic<bool> CTransferClient::s_chmodQuoting{true};
std::atomic<bool> CTransferClient::s_chmodQuotingKnown{false};

int CTransferClient::GlobalInit()
{
    if (s_initialised.exchange(true))
        return 0;
    return curl_global_init(CURL_GLOBAL_ALL);
}

int CTransferClient::GlobalCleanup()
{
    if (s_initialised.exchange(false))
        curl_global_cleanup();
    return 0;
}

bool CTransferClient::SetActiveMode(bool active) { return s_activeMode.exchange(active); }
bool CTransferClient::IsActiveMode() { return s_activeMode.load(); }
void CTransferClient::SetChmodQuoting(bool quoted)
{
    s_chmodQuoting.store(quoted);
    s_chmodQuotingKnown.store(true);
}
bool CTransferClient::IsChmodQuoting() { return s_chmodQuoting.load(); }
bool CTransferClient::IsChmodQuotingKnown() { return s_chmodQuotingKnown.load(); }
void CTransferClient::ForgetChmodQuoting()
{
    s_chmodQuotingKnown.store(false);
    s_chmodQuoting.store(true);
}

std::string CTransferClient::Escape(const std::string& text) { return urltext::Escape(text); }

std::string CTransferClient::EncodeSpaces(const std::string& text) { return urltext::EncodeSpaces(text); }

// ---- the request ------------------------------------------------------------------------------

struct CTransferClient::Request {
    Kind kind = Kind::Get;
    std::string url;        // as the caller gave it
    std::string effective;  // as handed to libcurl
    bool keepHandle = false;
    bool retry = false;
    bool ftp = false;
    std::string authority;  // scheme, login, host and port of an FTP address
    std::string folderKey;  // the folder the request works in, raw
    std::vector<std::string> commands;
    int listTimeout = -1;
    std::string listCommand;  // instead of libcurl's "LIST"
    int64_t uploadSize = -1;
    CProgressSink* sink = nullptr;
    CUploadSource* source = nullptr;
    CFormData* form = nullptr;
    std::string* out = nullptr;
};

namespace {

bool HasLineBreakOrNul(const std::string& text)
{
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    size_t i = 0;
    for (; prefix[i]; ++i) {
        if (i >= text.size() || tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    }
    return true;
}

// One path segment of an FTP address. Everything but unreserved characters is escaped, so
// blanks, "#", "?" and "%" reach the server as they are; "." and ".." are escaped as well so
// that the address parser does not fold them away.
std::string EncodeSegment(const std::string& segment)
{
    const bool dotsOnly = segment == "." || segment == "..";
    return dotsOnly ? urltext::Escape(segment) : urltext::EscapeUnreserved(segment);
}

// Path components; "/" separates, empty components are skipped. A "\\" is a character of
// a name, as it is on the servers' file systems.
std::vector<std::string> SplitPath(const std::string& path)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string JoinEncoded(const std::vector<std::string>& parts)
{
    std::string out;
    for (const auto& p : parts) {
        out += EncodeSegment(p);
        out += '/';
    }
    return out;
}

// url + "/" + path, with exactly one "/" between them and one at the end.
std::string FolderUrl(const std::string& url, const std::string& path)
{
    std::string out = url;
    if (out.empty() || out.back() != '/')
        out += '/';
    size_t skip = 0;
    while (skip < path.size() && path[skip] == '/')
        ++skip;
    out += path.substr(skip);
    if (out.back() != '/')
        out += '/';
    return out;
}

std::string WithTrailingSlash(const std::string& path)
{
    if (!path.empty() && path.back() == '/')
        return path;
    return path + "/";
}

// A client's handle: one easy handle driven through a multi handle of its own, which holds the
// connection cache, so an FTP control connection outlives the request that made it.
struct HandlePair {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
};

void FreeHandle(void* handle)
{
    auto* pair = static_cast<HandlePair*>(handle);
    if (!pair)
        return;
    if (pair->easy)
        curl_easy_cleanup(pair->easy);
    if (pair->multi)
        curl_multi_cleanup(pair->multi);
    delete pair;
}

void* NewHandle()
{
    auto* pair = new HandlePair;
    pair->easy = curl_easy_init();
    pair->multi = curl_multi_init();
    if (!pair->easy || !pair->multi) {
        FreeHandle(pair);
        return nullptr;
    }
    curl_multi_setopt(pair->multi, CURLMOPT_MAXCONNECTS, 1L);
    return pair;
}

CURL* Easy(void* handle) { return static_cast<HandlePair*>(handle)->easy; }

// Whether libcurl waits on any socket of the handle. It can return from a perform with none, as
// after reading an FTP server's EPSV or PASV reply before it opens the data connection: then
// nothing can wake a poll, and only calling it again moves the transfer on.
bool WaitsOnASocket(CURLM* multi)
{
    fd_set read, write, error;
    FD_ZERO(&read);
    FD_ZERO(&write);
    FD_ZERO(&error);
    int highest = -1;
    return curl_multi_fdset(multi, &read, &write, &error, &highest) != CURLM_OK || highest >= 0;
}

// Runs one transfer to its end. libcurl's own blocking perform sometimes leaves a ready FTP
// data connection unattended until its one-second idle wait ends (seen after EPSV and PASV
// replies), which costs a second per file in an upload of many small files. So this loop polls
// with a short wait that grows while nothing happens, and a perform that leaves no socket to
// wait on is followed at once by another (a few times at most): a poll that nothing can wake
// would sleep its whole wait, a millisecond on each of many small files. The same loop ends the
// transfer within one wait once the control asks for a stop, whatever libcurl is doing
// (resolving, connecting, waiting for a reply).
constexpr int kImmediatePerforms = 3;

CURLcode Perform(void* handle, CTransferControl* control)
{
    auto* pair = static_cast<HandlePair*>(handle);
    if (curl_multi_add_handle(pair->multi, pair->easy) != CURLM_OK)
        return CURLE_FAILED_INIT;
    CURLcode result = CURLE_OK;
    bool done = false;
    int waitMs = 1;
    int immediate = 0;
    while (!done) {
        int running = 0;
        if (curl_multi_perform(pair->multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(pair->multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == pair->easy) {
                result = message->data.result;
                done = true;
            }
        }
        if (done || running == 0)
            break;
        if (control && control->TransferStopRequested()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (!WaitsOnASocket(pair->multi) && immediate < kImmediatePerforms) {
            ++immediate;
            continue;
        }
        immediate = 0;
        int active = 0;
        if (curl_multi_poll(pair->multi, nullptr, 0, waitMs, &active) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        waitMs = active ? 1 : std::min(waitMs * 2, 100);
    }
    curl_multi_remove_handle(pair->multi, pair->easy);
    return result;
}

}  // namespace

// libcurl calls these with the client as user data.
struct TransferCallbacks {
    static size_t Write(char* bytes, size_t size, size_t count, void* user)
    {
        auto* client = static_cast<CTransferClient*>(user);
        const size_t n = size * count;
        // Returning short ends the transfer at once (libcurl's write error).
        return client->OnBodyBytes(bytes, n) ? n : 0;
    }

    // Uploads keep no answer body.
    static size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

    static size_t Read(char* buffer, size_t size, size_t count, void* user)
    {
        auto* client = static_cast<CTransferClient*>(user);
        const size_t want = size * count;
        if (client->m_source)
            return client->m_source->Read(buffer, 1, want);
        const size_t left = client->m_data.size() - client->m_readPosition;
        const size_t n = std::min(want, left);
        if (n) {
            memcpy(buffer, client->m_data.data() + client->m_readPosition, n);
            client->m_readPosition += n;
        }
        return n;
    }

    static size_t Header(char* bytes, size_t size, size_t count, void* user)
    {
        auto* client = static_cast<CTransferClient*>(user);
        return client->OnHeaderBytes(bytes, size * count) ? size * count : 0;
    }

    static int Progress(void* user, curl_off_t downloadTotal, curl_off_t downloadNow,
                        curl_off_t uploadTotal, curl_off_t uploadNow)
    {
        auto* client = static_cast<CTransferClient*>(user);
        if (client->m_activeControl && client->m_activeControl->TransferStopRequested())
            return 1;
        if (!client->m_sink)
            return 0;
        return client->m_sink->TransferProgress(
                   static_cast<double>(downloadTotal), static_cast<double>(downloadNow),
                   static_cast<double>(uploadTotal), static_cast<double>(uploadNow),
                   &client->m_progressName, client->m_progressIndex, client->m_progressCount)
                   ? 1
                   : 0;
    }

    // libcurl calls it once a connection is there, right before the request goes out.
    static int Prereq(void* user, char*, char*, int, int)
    {
        static_cast<CTransferClient*>(user)->m_reachedServer = true;
        return CURL_PREREQFUNC_OK;
    }

    // Keeps the verb of every command sent and nothing else: the password must not be kept.
    static int Debug(CURL*, curl_infotype type, char* data, size_t size, void* user)
    {
        auto* client = static_cast<CTransferClient*>(user);
        if (type != CURLINFO_HEADER_OUT || !client->m_ftpRequest)
            return 0;
        size_t n = 0;
        while (n < size && data[n] != ' ' && data[n] != '\r' && data[n] != '\n')
            ++n;
        if (n && client->m_sentVerbs.size() < 10000)
            client->m_sentVerbs.emplace_back(data, n);
        return 0;
    }
};

bool CTransferClient::OnBodyBytes(const char* bytes, size_t size)
{
    if (size > m_requestBound || m_data.size() > m_requestBound - size) {
        m_boundHit = BoundHit::Answer;
        return false;
    }
    // Capacity grows by doubling, but never past the bound: what an answer may cost in memory
    // is the bound itself, not twice it.
    const size_t need = m_data.size() + size;
    if (need > m_data.capacity())
        m_data.reserve(std::min(m_requestBound, std::max(need, m_data.capacity() * 2)));
    m_data.append(bytes, size);
    return true;
}

bool CTransferClient::OnHeaderBytes(const char* bytes, size_t size)
{
    // A peer that sends a reply line without end would have it kept whole.
    if (size > kReplyLineBound || m_partialReply.size() > kReplyLineBound - size) {
        m_partialReply.clear();
        m_boundHit = BoundHit::ReplyLine;
        return false;
    }
    m_partialReply.append(bytes, size);
    if (m_partialReply.empty() || m_partialReply.back() != '\n')
        return true;
    std::string line;
    line.swap(m_partialReply);
    if (!m_ftpRequest)
        return true;
    // A bare line end is not a reply line.
    if (line.size() < 3)
        return true;
    if (line.compare(0, 3, "331") == 0)
        m_login.passwordAsked = true;
    m_lastLine = line;
    if (m_onKeptHandle)
        m_lastReply = line;
    return true;
}

// ---- construction and settings ----------------------------------------------------------------

CTransferClient::CTransferClient() = default;

CTransferClient::~CTransferClient() { Close(); }

void CTransferClient::SetConnectTimeout(int seconds) { m_connectTimeout = seconds; }
void CTransferClient::SetResponseTimeout(int seconds) { m_responseTimeout = seconds; }
void CTransferClient::SetStallTimeout(int seconds) { m_stallTimeout = seconds; }
void CTransferClient::SetPostTimeout(int seconds) { m_postTimeout = seconds; }
void CTransferClient::SetPostSilenceTimeout(int seconds) { m_postSilenceTimeout = seconds; }

// The control of the request that runs, for the progress callback, and the owner told that the
// request waits on the network meanwhile.
class CTransferClient::ActiveControl {
public:
    ActiveControl(CTransferClient& client, CTransferControl* control) : client(client), control(control)
    {
        client.m_activeControl = control;
        if (control)
            control->TransferBegins();
    }
    ~ActiveControl()
    {
        if (control)
            control->TransferEnds();
        client.m_activeControl = nullptr;
    }
    ActiveControl(const ActiveControl&) = delete;
    ActiveControl& operator=(const ActiveControl&) = delete;

private:
    CTransferClient& client;
    CTransferControl* const control;
};

void CTransferClient::SetProgressInfo(const std::string& name, int index, int count)
{
    m_progressName = name;
    m_progressIndex = index;
    m_progressCount = count;
}

bool CTransferClient::Open()
{
    if (!m_kept) {
        m_kept = NewHandle();
        ForgetConnectionState();
        m_connAuthority.clear();
        m_entryKnown = false;
        m_entryPath.clear();
    }
    return m_kept != nullptr;
}

bool CTransferClient::Close()
{
    FreeHandle(m_kept);
    m_kept = nullptr;
    ForgetConnectionState();
    m_connAuthority.clear();
    m_entryKnown = false;
    m_entryPath.clear();
    m_lastReply.clear();
    return true;
}

void CTransferClient::ForgetConnectionState()
{
    m_handleUsed = false;
    m_lastFolderKey.clear();
    m_lastFolderForm.clear();
}

std::string CTransferClient::GetResultText() const
{
    if (IsServiceClosing(m_curlResult, m_responseCode) && !m_lastLine.empty()) {
        std::string line = m_lastLine;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        return line;
    }
    // Over HTTP the text says which bound was reached.
    if (!m_ftpRequest && m_curlResult == CURLE_OPERATION_TIMEDOUT)
        return m_reachedServer
                   ? "The web server did not answer within " + std::to_string(kHttpSilenceSeconds) + " seconds"
                   : "Could not connect to the web server within " + std::to_string(kHttpConnectSeconds) +
                         " seconds";
    if (m_lastResult == kTransferStoredShort)
        return "The FTP server answered but holds the file short";
    if (m_lastResult == kTransferAnswerTooLong)
        return "The server's answer was longer than " + std::to_string(m_requestBound) + " bytes";
    if (m_lastResult == kTransferReplyDidNotEnd)
        return "The FTP server's reply line did not end";
    return curl_easy_strerror(static_cast<CURLcode>(m_curlResult));
}

namespace {

// A reply that refuses (4xx, 5xx), as against a positive or a preliminary one.
bool IsErrorReply(const std::string& line)
{
    return line.size() >= 3 && (line[0] == '4' || line[0] == '5') && std::isdigit(static_cast<unsigned char>(line[1])) &&
           std::isdigit(static_cast<unsigned char>(line[2]));
}

}  // namespace

std::string CTransferClient::GetLastReply() const
{
    if (!m_kept)
        return std::string();
    // A request that failed after a reply that refused nothing ("350 RNFR accepted" before the
    // connection was lost, a reply of an earlier request when no connection came) did not fail
    // on what the server said: libcurl's own text names the cause.
    if (m_lastResult != kTransferOk && !IsErrorReply(m_lastReply))
        return GetResultText() + "\r\n";
    return m_lastReply;
}

bool CTransferClient::IsFinal(int result, int reply)
{
    switch (result) {
    case kTransferOk:
    case kTransferFailedInit:
    case kTransferMalformedUrl:
    case kTransferCouldntResolveHost:
    case kTransferCouldntConnect:
    case kTransferAccessDenied:
    case kTransferPasswordIncorrect:
    case kTransferQuoteError:
    case kTransferAbortedByCallback:
    case kTransferBadFunctionArgument:
    // A peer that sent too much would send it again.
    case kTransferAnswerTooLong:
    case kTransferReplyDidNotEnd:
        return true;
    case kTransferCouldntRetrFile:
    case kTransferUploadFailed:
        return reply == 550 || reply == 553;
    default:
        return false;
    }
}

// ---- FTP addresses ----------------------------------------------------------------------------

// The address handed to libcurl for an FTP request. libcurl changes folder once per request
// (single-CWD) and skips the CWD when the folder text equals the one the connection is in;
// on a reused connection it would first go back to the login folder for a relative folder.
// So the folder goes absolute (login folder + folder) once the login folder is known, and a
// request into the folder of the previous one repeats that request's exact form, so the
// connection sends no CWD at all.
std::string CTransferClient::BuildFtpUrl(Request& request, bool& needFreshHandle)
{
    needFreshHandle = false;
    const std::string& url = request.url;
    const size_t schemeEnd = url.find("://");
    const size_t pathStart = url.find('/', schemeEnd + 3);
    request.authority = pathStart == std::string::npos ? url : url.substr(0, pathStart);
    const std::string path = pathStart == std::string::npos ? "" : url.substr(pathStart + 1);

    std::vector<std::string> folders = SplitPath(path);
    std::string file;
    if (!path.empty() && path.back() != '/' && !folders.empty()) {
        file = folders.back();
        folders.pop_back();
    }
    std::string key;
    for (const auto& f : folders)
        key += f + "/";
    request.folderKey = key;

    const std::string relative = "/" + JoinEncoded(folders);
    if (!request.keepHandle)
        return request.authority + relative + EncodeSegment(file);

    if (request.authority != m_connAuthority) {
        // Another account or server: nothing known holds for the connection it will get.
        ForgetConnectionState();
        m_entryKnown = false;
        m_entryPath.clear();
        m_connAuthority = request.authority;
    }
    std::string form;
    if (!m_lastFolderForm.empty() && key == m_lastFolderKey) {
        form = m_lastFolderForm;
    } else if (m_entryKnown) {
        // "%2F" makes the first folder component absolute for libcurl.
        form = "/%2F" + JoinEncoded(SplitPath(m_entryPath)) + JoinEncoded(folders);
    } else {
        // Without a login folder a relative CWD on a reused connection would start from
        // wherever the previous request left it: use a new connection.
        needFreshHandle = m_handleUsed;
        form = relative;
    }
    return request.authority + form + EncodeSegment(file);
}

std::string CTransferClient::ServerFolderPath(const std::string& url) const
{
    const size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos || !m_entryKnown)
        return std::string();
    const size_t pathStart = url.find('/', schemeEnd + 3);
    if (pathStart == std::string::npos || url.substr(0, pathStart) != m_connAuthority)
        return std::string();
    std::string path = "/";
    for (const std::string& level : SplitPath(m_entryPath))
        path += level + "/";
    for (const std::string& level : SplitPath(url.substr(pathStart + 1)))
        path += level + "/";
    return path;
}

void CTransferClient::NoteConnectionState(void* handle, const Request& request, int curlCode)
{
    if (!request.ftp || !request.keepHandle)
        return;
    m_handleUsed = true;
    char* entry = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_FTP_ENTRY_PATH, &entry) == CURLE_OK && entry &&
        entry[0] == '/') {
        m_entryPath = entry;
        m_entryKnown = true;
    }
    // Results after which libcurl keeps the connection in the folder the request entered.
    bool inFolder = curlCode == CURLE_OK;
    if (m_entryKnown) {
        switch (curlCode) {
        case CURLE_REMOTE_FILE_NOT_FOUND:
        case CURLE_FTP_COULDNT_RETR_FILE:
        case CURLE_UPLOAD_FAILED:
        case CURLE_FTP_COULDNT_SET_TYPE:
        case CURLE_QUOTE_ERROR:
            inFolder = true;
            break;
        default:
            break;
        }
    }
    if (inFolder) {
        const std::string& e = request.effective;
        const size_t pathStart = e.find('/', e.find("://") + 3);
        std::string form = pathStart == std::string::npos ? "/" : e.substr(pathStart);
        const size_t lastSlash = form.rfind('/');
        m_lastFolderForm = form.substr(0, lastSlash + 1);
        m_lastFolderKey = request.folderKey;
    } else {
        m_lastFolderForm.clear();
        m_lastFolderKey.clear();
    }
}

// ---- performing -------------------------------------------------------------------------------

size_t CTransferClient::AnswerBoundFor(const Request& r) const
{
    if (m_answerBound > 0)
        return m_answerBound;
    switch (r.kind) {
    case Kind::List:
        return kListingBound;
    case Kind::Download:
        return kDownloadBound;
    case Kind::Post:
        return kReportAnswerBound;
    default:
        return kHelperAnswerBound;
    }
}

long CTransferClient::ResponseTimeoutFor(const Request& r) const
{
    // After the last byte of an upload has been handed over, the server answers only once it
    // has read everything that still sits in the socket buffers, which a rate-limited server
    // does slowly: the wait for its final reply gets the time the whole file would take at the
    // slowest rate we still call moving, so a slow but moving upload is not cut, while a server
    // that is gone still ends the wait.
    constexpr int64_t kSlowestMovingRate = 16 * 1024;  // bytes per second
    constexpr int64_t kLongestDrain = 3600;            // seconds
    if (r.kind != Kind::Upload || r.uploadSize <= 0)
        return m_responseTimeout;
    return m_responseTimeout + static_cast<long>(std::min(kLongestDrain, r.uploadSize / kSlowestMovingRate));
}

void CTransferClient::ApplyOptions(void* handle, Request& r)
{
    curl_easy_setopt(handle, CURLOPT_URL, r.effective.c_str());
    m_errorBuffer[0] = '\0';
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, m_errorBuffer);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXCONNECTS, 1L);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &TransferCallbacks::Header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, &TransferCallbacks::Prereq);
    curl_easy_setopt(handle, CURLOPT_PREREQDATA, this);
    const int connectTimeout = r.ftp || r.kind == Kind::Post ? m_connectTimeout
                                                             : std::min(m_connectTimeout, kHttpConnectSeconds);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connectTimeout));

    if (r.kind == Kind::Post) {
        curl_easy_setopt(handle, CURLOPT_UPLOAD, 0L);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &TransferCallbacks::Write);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
        if (m_postTimeout > 0)
            curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(m_postTimeout));
        if (m_postSilenceTimeout > 0) {
            // A report endpoint that takes the post and never answers is given up long before
            // the ceiling; one that answers slowly is not.
            curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(m_postSilenceTimeout));
        }
        InstallProgress(handle);
        return;
    }

    if (r.ftp) {
        // The debug callback only keeps command verbs; it is what shows the commands sent.
        curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, &TransferCallbacks::Debug);
        curl_easy_setopt(handle, CURLOPT_DEBUGDATA, this);
        curl_easy_setopt(handle, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
        // libcurl looks up each passive data address as host and port and keeps the answer in
        // the handle's name cache, which it walks whole at each lookup. Every data connection
        // has a port of its own, so the cache never answers one of them and only grows: a kept
        // handle that sends thousands of files spent most of its time walking it. Without the
        // cache each address is looked up once, as it is with it.
        curl_easy_setopt(handle, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
        curl_easy_setopt(handle, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(ResponseTimeoutFor(r)));
        // An active-mode data connection that never comes is bounded like a connect.
        curl_easy_setopt(handle, CURLOPT_ACCEPTTIMEOUT_MS, static_cast<long>(m_connectTimeout) * 1000L);
    }

    const bool upload = r.kind == Kind::Upload;
    const bool commandOnly = IsCommandOnly(r.kind);
    if (upload) {
        curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(handle, CURLOPT_READFUNCTION, &TransferCallbacks::Read);
        curl_easy_setopt(handle, CURLOPT_READDATA, this);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &TransferCallbacks::Discard);
        if (r.uploadSize >= 0)
            curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(r.uploadSize));
    } else {
        if (!commandOnly)
            curl_easy_setopt(handle, CURLOPT_UPLOAD, 0L);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &TransferCallbacks::Write);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
    }

    if (commandOnly) {
        // The folder is entered and nothing is listed or transferred: no data connection,
        // no TYPE, and libcurl does not re-run the request on a connection found dead.
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    } else if (s_activeMode.load()) {
        curl_easy_setopt(handle, CURLOPT_FTPPORT, "-");
    }

    if (r.kind == Kind::List && r.listTimeout != -1)
        curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(r.listTimeout));
    if (r.kind == Kind::List && !r.listCommand.empty())
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, r.listCommand.c_str());
    const int stall = m_stallTimeout >= 0 ? m_stallTimeout : r.ftp ? kFtpSilenceSeconds : kHttpSilenceSeconds;
    if ((r.kind == Kind::Get || r.kind == Kind::Download || r.kind == Kind::List || upload) && stall > 0) {
        // A dead server (or one that stops reading the data connection) must not hold the
        // caller for ever; a slow live one keeps going.
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(stall));
    }
    InstallProgress(handle);
}

void CTransferClient::InstallProgress(void* handle)
{
    // Always on: it is where a stop asked for by the control ends the transfer (42), with or
    // without a sink.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &TransferCallbacks::Progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
}

int CTransferClient::RefuseRequest(const Request& r, int result)
{
    m_reachedServer = false;
    m_lastResult = result;
    m_curlResult = result;
    m_responseCode = 0;
    m_source = nullptr;
    if (r.kind == Kind::CheckDir || r.kind == Kind::Commands || r.kind == Kind::List)
        m_errorText = curl_easy_strerror(static_cast<CURLcode>(result));
    return result;
}

int CTransferClient::PrepareCommands(Request& r, curl_slist** commands)
{
    // libcurl would send what follows a line break as a command of its own.
    if (HasLineBreakOrNul(r.url))
        return kTransferMalformedUrl;
    for (const auto& c : r.commands) {
        if (HasLineBreakOrNul(c)) {
            curl_slist_free_all(*commands);
            *commands = nullptr;
            return kTransferFailedInit;
        }
        curl_slist* grown = curl_slist_append(*commands, c.c_str());
        if (!grown) {
            curl_slist_free_all(*commands);
            *commands = nullptr;
            return kTransferFailedInit;
        }
        *commands = grown;
    }

    if (r.kind == Kind::Get || r.kind == Kind::Post)
        r.keepHandle = false;
    if (r.keepHandle && !m_kept) {
        curl_slist_free_all(*commands);
        *commands = nullptr;
        return kTransferBadFunctionArgument;
    }
    return kTransferOk;
}

bool CTransferClient::ReplaceHandle(const Request& r, void*& handle)
{
    FreeHandle(handle);
    handle = NewHandle();
    if (r.keepHandle) {
        m_kept = handle;
        ForgetConnectionState();
    }
    return handle != nullptr;
}

bool CTransferClient::PerformAttempt(Request& r, void* handle, curl_slist* commands, CTransferControl* control,
                                     int& result)
{
    // Every attempt starts from an empty body and the first byte of a memory upload.
    if (r.kind != Kind::Upload)
        m_data.clear();
    m_readPosition = 0;
    m_login = LoginTrace();
    m_reachedServer = false;
    m_partialReply.clear();
    m_boundHit = BoundHit::None;
    m_requestBound = AnswerBoundFor(r);
    m_onKeptHandle = r.keepHandle;
    m_ftpRequest = r.ftp;

    CURL* easy = Easy(handle);
    ApplyOptions(easy, r);
    if (commands)
        curl_easy_setopt(easy, CURLOPT_POSTQUOTE, commands);
    curl_mime* mime = nullptr;
    if (r.kind == Kind::Post) {
        mime = curl_mime_init(easy);
        if (!mime) {
            curl_easy_reset(easy);
            return false;
        }
        for (const auto& field : r.form->GetFields()) {
            curl_mimepart* part = curl_mime_addpart(mime);
            curl_mime_name(part, field.name.c_str());
            curl_mime_data(part, field.contents.data(), field.contents.size());
        }
        curl_easy_setopt(easy, CURLOPT_MIMEPOST, mime);
    }

    const CURLcode code = Perform(handle, control);
    long response = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response);
    NoteConnectionState(easy, r, code);
    // The reset clears the options (and the response code, read above); the connection, its
    // folder and transfer type survive it.
    curl_easy_reset(easy);
    if (mime)
        curl_mime_free(mime);

    m_curlResult = code;
    m_responseCode = static_cast<int>(response);
    // libcurl bounds an FTP reply line itself: it clips an endless line without handing any of
    // it to the header callback and gives up past its bound for the reply, with a receive
    // error whose text says so. That request did not end on anything the server said, but on a
    // reply that did not end.
    if (r.ftp && code == CURLE_RECV_ERROR && std::strstr(m_errorBuffer, "Too large response") != nullptr)
        m_boundHit = BoundHit::ReplyLine;
    // A bound ends the transfer only through our own callbacks; a stop asked for meanwhile
    // keeps its own result.
    result = MapCurlResult(code, response, m_login, code == CURLE_ABORTED_BY_CALLBACK ? BoundHit::None : m_boundHit);
    // Over HTTP a connection that did not come in time is no connection: 28 is kept for a
    // server that was reached and went silent.
    if (!r.ftp && result == kTransferTimedOut && !m_reachedServer)
        result = kTransferCouldntConnect;
    m_lastResult = result;
    return true;
}

int CTransferClient::RunAttempts(Request& r, void*& handle, curl_slist* commands, CTransferControl* control,
                                 bool& cutShort)
{
    int attempts = r.retry ? 3 : 1;
    int result = kTransferFailedInit;
    int cutShortAgain = kCutShortRetries;
    cutShort = false;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (attempt > 1 && !ReplaceHandle(r, handle))
            break;
        bool fresh = false;
        r.effective = r.ftp ? BuildFtpUrl(r, fresh) : r.url;
        if (fresh && !ReplaceHandle(r, handle))
            break;
        if (!PerformAttempt(r, handle, commands, control, result))
            break;
        // libcurl can end an active-mode transfer as done when the server's preliminary reply
        // is read in the same step that sent the command: it reports success with nothing
        // received and never reads the final reply, so the connection's later replies would
        // answer the wrong commands. A transfer whose last reply is a preliminary one has not
        // ended; it is tried again on a new connection.
        cutShort = m_curlResult == CURLE_OK && r.ftp && !IsCommandOnly(r.kind) && m_responseCode >= 100 &&
                   m_responseCode < 200;
        if (cutShort) {
            m_curlResult = CURLE_RECV_ERROR;
            m_lastResult = result = kTransferRecvError;
            if (cutShortAgain > 0 && !(r.source && r.source->HasStarted())) {
                --cutShortAgain;
                attempts = std::max(attempts, attempt + 1);
                continue;
            }
            break;
        }
        if (IsFinal(result, m_responseCode))
            break;
        // A web server that did not answer in time is not asked twice: the caller hears of it
        // within the bound.
        if (!r.ftp && result == kTransferTimedOut)
            break;
        // Bytes already taken from a streaming source cannot be offered again.
        if (r.source && r.source->HasStarted())
            break;
        if (attempt < attempts) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (control && control->TransferStopRequested()) {
                m_lastResult = result = kTransferAbortedByCallback;
                break;
            }
        }
    }
    return result;
}

int CTransferClient::EndRun(Request& r, void* handle, int result)
{
    if (!handle) {
        m_lastResult = result = kTransferFailedInit;
        m_curlResult = result;
    }
    // Our own results have texts of our own: libcurl's would name its write error.
    if (result != kTransferOk &&
        (r.kind == Kind::CheckDir || r.kind == Kind::Commands || r.kind == Kind::List))
        m_errorText = IsOwnResult(result) ? GetResultText()
                                               : std::string(curl_easy_strerror(static_cast<CURLcode>(m_curlResult)));
    if (!r.keepHandle)
        FreeHandle(handle);
    else if (!handle)
        m_kept = nullptr;
    m_source = nullptr;
    if (result == kTransferOk && r.out)
        *r.out = m_data;
    return result;
}

int CTransferClient::Run(Request& r)
{
    r.ftp = StartsWithNoCase(r.url, "ftp://");
    m_sink = r.sink;
    m_source = r.source;
    m_sentVerbs.clear();

    curl_slist* commands = nullptr;
    const int refused = PrepareCommands(r, &commands);
    if (refused != kTransferOk)
        return RefuseRequest(r, refused);

    // A stopped owner sends nothing more; a paused one holds the request here.
    CTransferControl* control = m_control ? m_control : CTransferControl::Current();
    if (control && !control->BeforeTransfer()) {
        curl_slist_free_all(commands);
        return RefuseRequest(r, kTransferAbortedByCallback);
    }
    ActiveControl active(*this, control);

    void* handle = nullptr;
    if (r.keepHandle) {
        handle = m_kept;
    } else {
        handle = NewHandle();
        if (!handle) {
            curl_slist_free_all(commands);
            return RefuseRequest(r, kTransferFailedInit);
        }
    }
    bool cutShort = false;
    const int result = RunAttempts(r, handle, commands, control, cutShort);
    curl_slist_free_all(commands);
    // The kept connection of a transfer that was cut short is out of step with its server.
    if (cutShort && r.keepHandle && handle)
        ReplaceHandle(r, handle);
    return EndRun(r, handle, result);
}

// ---- requests ---------------------------------------------------------------------------------

int CTransferClient::Get(const std::string& url, std::string& out, RetryPolicy retry)
{
    Request r;
    r.kind = Kind::Get;
    r.url = url;
    r.retry = retry == RetryPolicy::Retry;
    r.out = &out;
    return Run(r);
}

int CTransferClient::Download(const std::string& url, CProgressSink* sink, std::string& out,
                              HandleUse handle)
{
    Request r;
    r.kind = Kind::Download;
    r.url = url;
    r.sink = sink;
    r.keepHandle = handle == HandleUse::Kept;
    r.retry = true;
    r.out = &out;
    return Run(r);
}

int CTransferClient::List(const std::string& url, std::string& out, int timeoutSeconds,
                          HandleUse handle)
{
    return RunList(url, out, timeoutSeconds, handle, "");
}

int CTransferClient::ListAll(const std::string& url, std::string& out, int timeoutSeconds,
                             HandleUse handle)
{
    return RunList(url, out, timeoutSeconds, handle, "LIST -a");
}

int CTransferClient::ListWithDotFiles(const std::string& url, std::string& out, int timeoutSeconds,
                                      HandleUse handle)
{
    const int all = ListAll(url, out, timeoutSeconds, handle);
    if (all == kTransferOk && !out.empty())
        return all;
    out.clear();
    return List(url, out, timeoutSeconds, handle);
}

int CTransferClient::RunList(const std::string& url, std::string& out, int timeoutSeconds,
                             HandleUse handle, const char* command)
{
    Request r;
    r.kind = Kind::List;
    r.url = WithTrailingSlash(url);
    r.listTimeout = timeoutSeconds;
    r.listCommand = command;
    r.keepHandle = handle == HandleUse::Kept;
    r.out = &out;
    return Run(r);
}

int CTransferClient::UploadData(const std::string& url, const void* data, size_t length,
                                RetryPolicy retry, HandleUse handle)
{
    m_data.assign(static_cast<const char*>(data), data ? length : 0);
    Request r;
    r.kind = Kind::Upload;
    r.url = url;
    r.retry = retry == RetryPolicy::Retry;
    r.keepHandle = handle == HandleUse::Kept;
    r.uploadSize = static_cast<int64_t>(m_data.size());
    return Run(r);
}

int CTransferClient::UploadDataWithRetry(const std::string& url, const void* data, size_t length,
                                         HandleUse handle)
{
    return UploadData(url, data, length, RetryPolicy::Retry, handle);
}

int CTransferClient::UploadDataChecked(const std::string& url, const void* data, size_t length, RetryPolicy retry,
                                       HandleUse handle, int64_t* heldSize)
{
    if (heldSize)
        *heldSize = -1;
    const size_t slash = url.rfind('/');
    if (slash == std::string::npos || slash + 1 == url.size())
        return UploadData(url, data, length, retry, handle);
    const std::string folder = url.substr(0, slash + 1);
    const std::string name = url.substr(slash + 1);
    // The bytes are kept aside: the listing replaces the data field.
    const std::string bytes(static_cast<const char*>(data), data ? length : 0);
    constexpr int kSends = 2;
    int result = kTransferOk;
    for (int send = 1; send <= kSends; ++send) {
        result = UploadData(url, bytes.data(), bytes.size(), retry, handle);
        if (result != kTransferOk)
            return result;
        std::string listing;
        if (List(folder, listing, kCheckListSeconds, handle) != kTransferOk) {
            m_lastResult = kTransferOk;
            return kTransferOk;
        }
        std::vector<FTPListFile> files;
        ParseFTPListingFiles(listing, files);
        int64_t held = -1;
        for (const FTPListFile& file : files)
            if (file.name == name)
                held = file.size;
        if (heldSize)
            *heldSize = held;
        m_lastResult = kTransferOk;
        if (held < 0 || held >= static_cast<int64_t>(bytes.size()))
            return kTransferOk;
        result = kTransferStoredShort;
    }
    m_lastResult = m_curlResult = result;
    return result;
}

int CTransferClient::UploadFromSource(const std::string& url, CUploadSource* source,
                                      CProgressSink* sink, int64_t size, HandleUse handle)
{
    if (!source)
        return m_lastResult = m_curlResult = kTransferBadFunctionArgument;
    if (sink)
        sink->TransferProgress(0, 0, static_cast<double>(size), 0, &m_progressName,
                               m_progressIndex, m_progressCount);
    Request r;
    r.kind = Kind::Upload;
    r.url = url;
    r.source = source;
    r.sink = sink;
    r.uploadSize = size;
    r.keepHandle = handle == HandleUse::Kept;
    r.retry = true;
    const int result = Run(r);
    if (sink && result == kTransferOk)
        sink->TransferProgress(0, 0, static_cast<double>(size), static_cast<double>(size),
                               &m_progressName, m_progressIndex, m_progressCount);
    return result;
}

int CTransferClient::CheckDir(const std::string& url, const std::string& path, HandleUse handle, RetryPolicy retry)
{
    Request r;
    r.kind = Kind::CheckDir;
    r.url = FolderUrl(url, path);
    r.keepHandle = handle == HandleUse::Kept;
    r.retry = retry == RetryPolicy::Retry;
    return Run(r);
}

int CTransferClient::MakeDir(const std::string& url, const std::string& path, HandleUse handle)
{
    Request r;
    r.kind = Kind::Commands;
    r.url = WithTrailingSlash(url);
    r.commands = {WithTrailingSlash("MKD " + path)};
    r.keepHandle = handle == HandleUse::Kept;
    r.retry = true;
    return Run(r);
}

int CTransferClient::RemoveDir(const std::string& url, const std::string& path, HandleUse handle)
{
    Request r;
    r.kind = Kind::Commands;
    r.url = WithTrailingSlash(url);
    r.commands = {WithTrailingSlash("RMD " + path)};
    r.keepHandle = handle == HandleUse::Kept;
    r.retry = true;
    return Run(r);
}

int CTransferClient::DeleteFile(const std::string& url, const std::string& path, HandleUse handle)
{
    Request r;
    r.kind = Kind::Commands;
    r.url = WithTrailingSlash(url);
    r.commands = {"DELE " + path};
    r.keepHandle = handle == HandleUse::Kept;
    return Run(r);
}

int CTransferClient::SetPermissions(const std::string& url, const std::string& path,
                                    const std::string& mode, HandleUse handle)
{
    const bool known = s_chmodQuotingKnown.load();
    const bool quoted = s_chmodQuoting.load();
    int result = SendChmod(url, path, mode, handle, quoted);
    if (known)
        return result;
    if (result == kTransferOk) {
        s_chmodQuotingKnown.store(true);
        return result;
    }
    // Only a refusal says anything about the form; a lost connection says nothing.
    if (result != kTransferQuoteError)
        return result;
    result = SendChmod(url, path, mode, handle, !quoted);
    if (result == kTransferOk)
        SetChmodQuoting(!quoted);
    return result;
}

int CTransferClient::SendChmod(const std::string& url, const std::string& path, const std::string& mode,
                               HandleUse handle, bool quoted)
{
    Request r;
    r.kind = Kind::Commands;
    r.url = WithTrailingSlash(url);
    if (quoted)
        r.commands = {"SITE chmod " + mode + " \"" + path + "\""};
    else
        r.commands = {"SITE chmod " + mode + " " + path};
    r.keepHandle = handle == HandleUse::Kept;
    return Run(r);
}

int CTransferClient::SendCommands(const std::string& url, const std::vector<std::string>& commands,
                                  HandleUse handle)
{
    Request r;
    r.kind = Kind::Commands;
    r.url = WithTrailingSlash(url);
    r.commands = commands;
    r.keepHandle = handle == HandleUse::Kept;
    return Run(r);
}

int CTransferClient::PostForm(const std::string& url, CFormData& form, std::string& out)
{
    Request r;
    r.kind = Kind::Post;
    r.url = url;
    r.form = &form;
    r.out = &out;
    return Run(r);
}

// ---- texts ------------------------------------------------------------------------------------

wxString GetTransferErrorText(int code)
{
    switch (code) {
    case kTransferTimedOut:
        return _("Connection timed out.");
    case kTransferCouldntResolveHost:
        return _("Unable to resolve host.");
    case kTransferRecvError:
        return wxString(_("A data transfer error occured.\n")) +
               _("Perhaps a firewall is blocking the connection?");
    case kTransferCouldntConnect:
        return _("Unable to connect to the FTP server.");
    case kTransferPasswordIncorrect:
        return _("FTP password incorrect.");
    case kTransferWeirdUserReply:
        return _("Unknown FTP username.");
    case kTransferAccessDenied:
        return wxString(_("FTP access denied to this folder.\n")) +
               _("Please check the folder exists and that you can access it.");
    case kTransferAnswerTooLong:
        return _("The server answered but its answer was too long.");
    case kTransferReplyDidNotEnd:
        return _("The FTP server's reply did not end.");
    case kTransferStoredShort:
        return _("The FTP server answered but kept the file short.");
    default:
        return wxString();
    }
}

int ReplyCodeOf(const std::string& reply)
{
    if (reply.size() < 3)
        return 0;
    for (size_t i = 0; i < 3; ++i)
        if (reply[i] < '0' || reply[i] > '9')
            return 0;
    return (reply[0] - '0') * 100 + (reply[1] - '0') * 10 + (reply[2] - '0');
}

int CTransferClient::GetLastReplyCode() const
{
    return m_responseCode >= 100 ? static_cast<int>(m_responseCode) : ReplyCodeOf(GetLastReply());
}

std::string ReplyForDisplay(const std::string& reply)
{
    std::string out;
    out.reserve(reply.size());
    for (size_t i = 0; i < reply.size(); ++i) {
        const bool lineEnd = reply[i] == '\r' && (i + 1 == reply.size() || reply[i + 1] == '\n');
        if (!lineEnd)
            out += reply[i];
    }
    return out;
}
