// Several threads, each with its own kept client, upload into one server at the same time, as
// the upload workers do: every file arrives whole and each worker logs in once.
#include <filesystem>
#include <gtest/gtest.h>

#include <thread>

#include "tests/rig/Rig.h"
#include "transfer/TransferClient.h"

TEST(TransferClientThreads, ParallelKeptClientsUploadEverything)
{
    ASSERT_EQ(CTransferClient::GlobalInit(), 0);
    rig::PureFtpd ftp;
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    constexpr int kWorkers = 4;
    constexpr int kFiles = 15;
    for (int w = 0; w < kWorkers; ++w)
        ASSERT_TRUE(ftp.PutFolder("w" + std::to_string(w)));

    std::vector<int> failures(kWorkers, 0);
    std::vector<int> logins(kWorkers, 0);
    std::vector<std::thread> threads;
    for (int w = 0; w < kWorkers; ++w) {
        threads.emplace_back([&, w] {
            CTransferClient client;
            if (!client.Open()) {
                failures[w] = kFiles;
                return;
            }
            for (int f = 0; f < kFiles; ++f) {
                const std::string body(1000 + f * 100 + w, static_cast<char>('a' + f));
                const std::string url = ftp.Url("w" + std::to_string(w) + "/f" + std::to_string(f) + ".txt");
                client.SetProgressInfo(url, f, kFiles);
                if (client.UploadData(url, body.data(), body.size(), RetryPolicy::Retry, HandleUse::Kept) != 0)
                    ++failures[w];
                for (const auto& verb : client.GetSentVerbs())
                    logins[w] += verb == "USER";
            }
            client.Close();
        });
    }
    for (auto& t : threads)
        t.join();
    for (int w = 0; w < kWorkers; ++w) {
        EXPECT_EQ(failures[w], 0) << w;
        EXPECT_EQ(logins[w], 1) << w;
        for (int f = 0; f < kFiles; ++f) {
            const std::string path = ftp.HomePath("w" + std::to_string(w) + "/f" + std::to_string(f) + ".txt");
            EXPECT_EQ(rig::ReadFile(path), std::string(1000 + f * 100 + w, static_cast<char>('a' + f)));
        }
    }
    CTransferClient::GlobalCleanup();
}

// A backslash is a character of a name on the server (a tar entry may hold one), never a
// folder separator: only "/" separates. vsftpd takes such names; pure-ftpd refuses them.
TEST(TransferClientThreads, ABackslashIsPartOfTheName)
{
    if (const std::string why = rig::Vsftpd::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_EQ(CTransferClient::GlobalInit(), 0);
    rig::Vsftpd ftp;
    ASSERT_TRUE(ftp.Running()) << ftp.Error();
    ASSERT_TRUE(ftp.PutFolder("a"));
    CTransferClient client;
    ASSERT_EQ(client.UploadData(ftp.Url("a/b\\c.txt"), "c", 1, RetryPolicy::Once, HandleUse::Fresh), 0) << client.GetResultText();
    EXPECT_EQ(rig::ReadFile(ftp.HomePath("a/b\\c.txt")), "c");
    EXPECT_FALSE(std::filesystem::exists(ftp.HomePath("a/b")));
    CTransferClient::GlobalCleanup();
}
