// rig-servers: starts the rig's FTP servers for the benchmarks, as the protocol tests start them,
// prints one line per server and keeps them running until standard input closes (or the tool is
// told to end). Used by bench/scale_bench.sh, which reads the lines from a pipe.
//
//   rig-servers            prints   pure-ftpd port=P user=U password=W home=H
//                                   vsftpd port=P user=U password=W home=H   (or: vsftpd none REASON)
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

#include "tests/rig/Rig.h"

namespace {

volatile std::sig_atomic_t endWanted = 0;

void OnSignal(int) { endWanted = 1; }

void Describe(const char* name, const rig::FtpServerHome& server)
{
    std::printf("%s port=%d user=%s password=%s home=%s\n", name, server.Port(), server.User().c_str(),
                server.Password().c_str(), server.Home().c_str());
}

}  // namespace

int main()
{
    // A signal only interrupts the wait below, so the servers' destructors always run.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    rig::PureFtpd pure;
    if (!pure.Running()) {
        std::printf("pure-ftpd none %s\n", pure.Error().c_str());
        std::fflush(stdout);
        return 1;
    }
    Describe("pure-ftpd", pure);
    std::unique_ptr<rig::Vsftpd> vs;
    if (const std::string why = rig::Vsftpd::Unavailable(); !why.empty()) {
        std::printf("vsftpd none %s\n", why.c_str());
    } else {
        vs = std::make_unique<rig::Vsftpd>();
        if (vs->Running())
            Describe("vsftpd", *vs);
        else
            std::printf("vsftpd none %s\n", vs->Error().c_str());
    }
    std::printf("ready\n");
    std::fflush(stdout);
    char byte;
    while (!endWanted && ::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}
