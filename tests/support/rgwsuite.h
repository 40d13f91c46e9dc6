// A test suite that shares one RADOS Gateway: a start costs about 2 s, so a test program has one.
#pragma once

#include "peers.h"

#include <gtest/gtest.h>

class RgwSuite : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { peer = new RgwPeer; }
    static void TearDownTestSuite()
    {
        delete peer;
        peer = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(peer->ok()) << peer->error().toStdString(); }

    static inline RgwPeer *peer = nullptr;
};
