// The sign-in requests of this console: a long session is asked for only where the token store can keep
// one, whichever way the technician signs in, and each request names the device and what it supports.
#include "server/auth/SignInRequests.h"

#include <gtest/gtest.h>

using namespace Tarnivex;
using Tarnivex::Server::SignInRequests;

TEST(SignInRequests, RememberMeOnlyWhereTheStoreKeepsSessions)
{
    struct Case {
        bool asked;
        bool keepsSessions;
        bool sent;
    };
    const Case cases[] = {
        {true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "asked " << c.asked << ", keeps sessions " << c.keepsSessions);
        const SignInRequests requests(u"poste-1"_qs, c.keepsSessions, false);
        const auto login = requests.Login(u"a@b.test"_qs, u"pw"_qs, {}, {}, c.asked, {}, std::nullopt);
        EXPECT_EQ(login.RememberMe(), c.sent);
        const auto key =
            requests.SecurityKeyLogin(Contracts::SecurityKeyAssertion(u"c-1"_qs, u"{}"_qs), c.asked);
        EXPECT_EQ(key.RememberMe(), c.sent);
        const auto setup = requests.TwoFactorSetupConfirm(u"setup-1"_qs, u"123456"_qs, c.asked);
        EXPECT_EQ(setup.RememberMe(), c.sent);
        EXPECT_EQ(key.DeviceName(), u"poste-1"_qs);
        EXPECT_EQ(setup.DeviceName(), u"poste-1"_qs);
    }
}

TEST(SignInRequests, APasswordSignInSaysWhatThisConsoleSupports)
{
    for (const bool keys : {true, false}) {
        const auto login =
            SignInRequests(u"poste-1"_qs, true, keys)
                .Login(u"a@b.test"_qs, u"pw"_qs, u"123456"_qs, {}, false, u"email"_qs, std::nullopt);
        EXPECT_TRUE(login.SupportsEmailCode());
        EXPECT_EQ(login.SupportsSecurityKey(), keys);
        EXPECT_EQ(login.DeviceName(), u"poste-1"_qs);
        EXPECT_EQ(login.TwoFactorCode(), u"123456"_qs);
        EXPECT_EQ(login.TwoFactorMethod(), u"email"_qs);
    }
}
