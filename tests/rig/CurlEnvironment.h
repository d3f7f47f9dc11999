#pragma once
// The transfer library's process-wide set-up for a test program that talks to real servers:
// once before its first test, undone after its last.
#include "transfer/TransferClient.h"

#include <gtest/gtest.h>

namespace rig {

struct CurlEnvironment : ::testing::Environment {
    void SetUp() override { CTransferClient::GlobalInit(); }
    void TearDown() override { CTransferClient::GlobalCleanup(); }
};

}  // namespace rig
