#include "transfer/TransferResult.h"

#include <curl/curl.h>

bool IsServiceClosing(int curlCode, long responseCode)
{
    // libcurl answers a 421 ("service not available, closing control connection") at any
    // point of an FTP session with its time-out code.
    return curlCode == CURLE_OPERATION_TIMEDOUT && responseCode == 421;
}

bool IsConnectionLost(int result)
{
    return result == kTransferTimedOut || result == kTransferSendError || result == kTransferRecvError;
}

int MapCurlResult(int curlCode, long responseCode, const LoginTrace& login, BoundHit bound)
{
    // The write callbacks return short when a bound is passed, which libcurl reports as its
    // write error (for a reply line: whatever it makes of the aborted header).
    if (bound == BoundHit::Answer)
        return kTransferAnswerTooLong;
    if (bound == BoundHit::ReplyLine)
        return kTransferReplyDidNotEnd;
    switch (curlCode) {
    case CURLE_LOGIN_DENIED:
        // One code for every refused login: tell the refused password from the refused or
        // unexpected answer to the user name by whether the server asked for the password.
        if (login.passwordAsked)
            return kTransferPasswordIncorrect;
        return responseCode == 530 ? kTransferAccessDenied : kTransferWeirdUserReply;
    case CURLE_REMOTE_FILE_NOT_FOUND:
        return kTransferCouldntRetrFile;
    case CURLE_FTP_ACCEPT_FAILED:
        return kTransferCouldntConnect;
    case CURLE_FTP_ACCEPT_TIMEOUT:
        return kTransferTimedOut;
    case CURLE_OPERATION_TIMEDOUT:
        return IsServiceClosing(curlCode, responseCode) ? kTransferWeirdServerReply
                                                        : kTransferTimedOut;
    default:
        return curlCode;
    }
}
