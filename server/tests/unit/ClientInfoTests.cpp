/*
 * Checks what the client tells the server about itself: device name, user agent and display
 * language. The ClientInfo tests cover cleaning, cutting and refused arguments. The language is
 * static state in ServerHttp, set first and then written into the headers of a request.
 */
#include "server/http/ClientInfo.h"
#include "server/http/ServerHttp.h"

#include <gtest/gtest.h>

using namespace Tarnivex::Server;

namespace {

TEST(ClientInfo, DeviceNameIsCleanedAndCut)
{
    EXPECT_EQ(ClientInfo::BuildDeviceName(u"  poste\tatelier  "_qs, u""_qs), u"poste atelier"_qs);
    // The zero-width space disappears and the double space shrinks to one before the system name
    // goes into parentheses.
    EXPECT_EQ(ClientInfo::BuildDeviceName(u"poste"_qs, u"Debian  GNU/Linux\u200b 12"_qs),
              u"poste (Debian GNU/Linux 12)"_qs);
    EXPECT_EQ(ClientInfo::BuildDeviceName(u""_qs, u""_qs), u"Unknown computer"_qs);

    const QString long150(150, u'x');
    EXPECT_EQ(ClientInfo::TruncateDeviceName(long150).size(), 100);
    // A surrogate pair across the cut is dropped whole.
    const QString straddling = QString(99, u'x') + QString::fromUcs4(U"\U0001F600") + u"yy"_qs;
    EXPECT_EQ(ClientInfo::TruncateDeviceName(straddling), QString(99, u'x'));
}

TEST(ClientInfo, UserAgentAndArguments)
{
    const ClientInfo info(u"1.2.3"_qs, u"poste"_qs);
    EXPECT_EQ(info.UserAgent(), u"Tarnivex.App/1.2.3 (Linux)"_qs);
    EXPECT_THROW(ClientInfo(u" "_qs, u"poste"_qs), std::invalid_argument);
    EXPECT_THROW(ClientInfo(u"1.0"_qs, u""_qs), std::invalid_argument);
    EXPECT_FALSE(ClientInfo::CurrentVersion().contains(u'+'));
}

TEST(ServerHttp, DisplayLanguageIsValidatedAndAnnouncedOnce)
{
    EXPECT_THROW(ServerHttp::SetDisplayLanguage(u"  "_qs), std::invalid_argument);
    try {
        ServerHttp::SetDisplayLanguage(u"fr FR"_qs);
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Langue invalide : fr FR.");
    }
    // The quality suffix is accepted but dropped, leaving de-CH.
    ServerHttp::SetDisplayLanguage(u"de-CH;q=0.8"_qs);
    HttpHeaders headers;
    headers.Add("Accept-Language", "en");
    headers.Add("accept-language", "it");
    // Both earlier values go, whatever the case of their header name, so one language is
    // announced.
    ServerHttp::AnnounceLanguage(headers);
    EXPECT_EQ(headers.Values("Accept-Language"), QList<QByteArray>{"de-CH"});
    // The setting outlives this test, so it is put back to en for the tests that run later in the
    // process.
    ServerHttp::SetDisplayLanguage(u"en"_qs);
}

} // namespace
