// A test suite that shares one aiosmtpd, with name lookups kept on this machine.
#pragma once

#include "peers.h"

#include "platform/net/starsock.h"

#include <gtest/gtest.h>

class SmtpSuite : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        TStarSock::setResolver(LocalOnlyResolver);
        smtp = new SmtpPeer;
    }
    static void TearDownTestSuite()
    {
        delete smtp;
        smtp = nullptr;
        TStarSock::setResolver({});
    }
    // Each test starts with no message kept.
    void SetUp() override
    {
        ASSERT_TRUE(smtp->ok()) << smtp->error().toStdString();
        smtp->takeMessages();
    }

    static inline SmtpPeer *smtp = nullptr;
};
