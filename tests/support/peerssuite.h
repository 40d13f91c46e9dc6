// A test suite that shares one nginx and tinyproxy pair (with nginx's TLS servers or without), with
// name lookups kept on this machine.
#pragma once

#include "peers.h"

#include "platform/net/starsock.h"

#include <gtest/gtest.h>

template <bool Tls> class PeersSuiteOf : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        TStarSock::setResolver(LocalOnlyResolver);
        peers = new Peers(Tls);
    }
    static void TearDownTestSuite()
    {
        delete peers;
        peers = nullptr;
        TStarSock::setResolver({});
    }
    void SetUp() override { ASSERT_TRUE(peers->ok()) << peers->error().toStdString(); }

    static inline Peers *peers = nullptr;
};

using PeersSuite = PeersSuiteOf<false>;
using SecurePeersSuite = PeersSuiteOf<true>;
