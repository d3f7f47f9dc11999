#pragma once
// The system's own numbered transfer results. Callers throughout the program compare request
// results with these numbers; the libcurl in use numbers some of its results differently, so
// its codes are turned into these in one place (MapCurlResult), and nowhere else.
#include <string>

enum TransferResult : int {
    kTransferOk = 0,
    kTransferFailedInit = 2,         // the request was not set up
    kTransferMalformedUrl = 3,       // the address cannot be used
    kTransferCouldntResolveHost = 6,
    kTransferCouldntConnect = 7,
    kTransferWeirdServerReply = 8,   // an unexpected server reply (a 421 among them)
    kTransferAccessDenied = 9,       // 530 to the user name, or a refused change of folder
    kTransferPasswordIncorrect = 10, // 530 to the password
    kTransferWeirdUserReply = 12,    // the user name was neither accepted nor asked a password for
    kTransferCouldntSetType = 17,
    kTransferCouldntRetrFile = 19,   // the server refused to send a file or a listing
    kTransferQuoteError = 21,        // a command was answered with 400 or more
    kTransferUploadFailed = 25,      // the server refused an upload
    kTransferTimedOut = 28,
    kTransferAbortedByCallback = 42,
    kTransferBadFunctionArgument = 43, // a kept-handle request found no kept handle
    kTransferSendError = 55,
    kTransferRecvError = 56,

    // Our own results, above every libcurl number (IsOwnResult).
    kTransferOwnResults = 1000,
    kTransferAnswerTooLong = 1001,   // the peer's answer passed the size bound of the request
    kTransferReplyDidNotEnd = 1002,  // an FTP reply line passed its bound without a line end
    kTransferStoredShort = 1003,     // the server took a file and holds fewer bytes than were sent
};

// Whether a result is one of ours rather than a libcurl code passed on.
inline bool IsOwnResult(int result) { return result > kTransferOwnResults; }

// Which of the client's own bounds ended a request (libcurl then reports a write error).
enum class BoundHit { None, Answer, ReplyLine };

// What the reply lines of one request showed about the login.
struct LoginTrace {
    bool passwordAsked = false;  // a 331 came, so the password was sent
};

// Turns libcurl's result of one request into the system's result. responseCode is the last
// FTP or HTTP reply code of the request, read before the handle's options were reset.
// A bound of the client's that ended the request takes the place of libcurl's write error.
int MapCurlResult(int curlCode, long responseCode, const LoginTrace& login, BoundHit bound = BoundHit::None);

// Whether a result says the connection itself is gone (it went silent past its bound, or was
// dropped mid-request) rather than that the server refused something: the request may be sent
// again on a fresh connection. A silence bound ends a request with kTransferTimedOut.
bool IsConnectionLost(int result);

// True when the result is a 421 that libcurl reported as a time-out: the text to show for it
// is the server's own reply line.
bool IsServiceClosing(int curlCode, long responseCode);
