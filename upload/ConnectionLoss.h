#pragma once
// How the upload pool tells a request that failed because its connection went (a reset, a
// silence past its bound, a server that closed the session) from one the server refused. The
// first kind is worth sending again on a fresh connection; the second is not. A 421 on a
// connection that never worked is the server turning a connection away (too many from this
// address), which calls for waiting and for fewer connections rather than for a new one at once.
#include <string>

#include "transfer/TransferClient.h"
#include "transfer/TransferResult.h"

namespace upload {

// libcurl's result for a transfer whose data connection ended before the size it announced.
constexpr int kCurlPartialFile = 18;

// The reply code of the last reply line the client saw (0 without one).
inline int LastReplyCodeOf(const CTransferClient& client)
{
    return ReplyCodeOf(client.GetLastReply());
}

// Whether a failed request's connection is gone: the request may be made again on a new one.
inline bool ConnectionWasLost(const CTransferClient& client, int result)
{
    // The transfer client's own verdict first: a silence past its bound, a connection dropped.
    if (IsConnectionLost(result))
        return true;
    switch (result) {
    case kTransferOk:
    case kTransferAbortedByCallback:
        return false;
    case kTransferCouldntConnect:
    case kTransferWeirdServerReply:
    case kTransferTimedOut:
    case kTransferSendError:
    case kTransferRecvError:
    // A data connection that ended before the file did (pure-ftpd then answers "451 Transfer
    // aborted" to a reset under it).
    case kCurlPartialFile:
        return true;
    default:
        break;
    }
    // "421 closing control connection", "425 can't open data connection", "426 connection
    // closed; transfer aborted": the server says the connection failed, not the file.
    const int code = LastReplyCodeOf(client);
    return code == 421 || code == 425 || code == 426;
}

// Whether the server turned the connection away at its start ("421 Too many connections").
inline bool ConnectionTurnedAway(const CTransferClient& client, int result)
{
    return result != kTransferOk && LastReplyCodeOf(client) == 421;
}

}  // namespace upload
