/*
 * Pins the exact URL paths that the route helpers build from ids, and the grouping of a support
 * code. Support and recording paths are compared with one shared base path plus a suffix. Device,
 * tab and access paths have prefixes of their own and are compared with those. A last test gives
 * the code formatter one text that it groups and several that it must return unchanged.
 */
#include "contracts/Routes.h"

#include <gtest/gtest.h>

using namespace Tarnivex::Contracts;

namespace {

// Written in upper case with braces, while the expected path has lower case and no braces. QUuid
// keeps only the value, and its default text form adds braces, so a helper has to ask for the form
// without them.
const QUuid Request = QUuid::fromString(QStringLiteral("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}"));
const QUuid Other = QUuid::fromString(QStringLiteral("11111111-2222-3333-4444-555555555555"));
const QString Base = QStringLiteral("/api/app/v1/support-requests/0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");

} // namespace

TEST(Routes, SupportPathsHangOffTheRequestPath)
{
    // The pointer type fits helpers that take a single id. Those with a second id or an offset are
    // called directly in the next test.
    struct Case {
        QString (*build)(const QUuid&);
        const char* suffix;
    };
    // A helper with this signature is covered by adding one line with its suffix. The first case
    // checks the request path itself, on which the others build.
    for (const Case c : {Case{&SupportApi::RequestPath, ""},
                         Case{&SupportApi::ControlRequestPath, "/control-request"},
                         Case{&SupportApi::IceServersPath, "/ice-servers"},
                         Case{&SupportApi::ScreenPath, "/screen"},
                         Case{&SupportApi::FileLinkPath, "/file-link"},
                         Case{&SupportApi::ChatPath, "/chat"},
                         Case{&SupportApi::ChatSyncPath, "/chat/sync"},
                         Case{&SupportApi::ElevationPath, "/elevation"},
                         Case{&SupportApi::ElevationKeyPath, "/elevation/key"},
                         Case{&SupportApi::ElevationSecretPath, "/elevation/secret"},
                         Case{&SupportApi::FileTransfersPath, "/file-transfers"},
                         Case{&SupportApi::FileOperationsPath, "/file-operations"},
                         Case{&SupportApi::RestartPath, "/restart"},
                         Case{&SupportApi::LockPath, "/lock"},
                         Case{&SupportApi::ComputerInfoPath, "/computer-info"},
                         Case{&SupportApi::SecureAttentionPath, "/secure-attention"},
                         Case{&SupportApi::NotesPath, "/notes"},
                         Case{&SupportApi::TransferPath, "/transfer"},
                         Case{&SupportApi::TransferAcceptPath, "/transfer/accept"},
                         Case{&SupportApi::TransferDeclinePath, "/transfer/decline"},
                         Case{&SupportApi::InvitationPath, "/invitation"},
                         Case{&SupportApi::InvitationAcceptPath, "/invitation/accept"},
                         Case{&SupportApi::InvitationDeclinePath, "/invitation/decline"},
                         Case{&SupportApi::GuestPath, "/guest"},
                         Case{&RecordingApi::RecordingsPath, "/recordings"}}) {
        EXPECT_EQ(c.build(Request), Base + QLatin1String(c.suffix));
    }
}

TEST(Routes, OtherFamilies)
{
    const QString other = QStringLiteral("11111111-2222-3333-4444-555555555555");
    // Takes the last path segment of the base, which is the id in the form expected in a URL.
    const QString request = Base.section(QLatin1Char('/'), -1);
    EXPECT_EQ(DevicesApi::DevicePath(Request), QStringLiteral("/api/app/v1/devices/") + request);
    EXPECT_EQ(DevicesApi::UpdatePath(Request), QStringLiteral("/api/app/v1/devices/") + request + "/update");
    EXPECT_EQ(DevicesApi::WakePath(Request), QStringLiteral("/api/app/v1/devices/") + request + "/wake");
    // The two ids differ, so swapping the tab and the device would show.
    EXPECT_EQ(DeviceTabsApi::TabDevicePath(Request, Other),
              QStringLiteral("/api/app/v1/me/device-tabs/") + request + "/devices/" + other);
    EXPECT_EQ(DeviceAccessApi::GroupPath(Other), QStringLiteral("/api/app/v1/device-access/groups/") + other);
    EXPECT_EQ(DeviceAccessApi::DevicePath(Other),
              QStringLiteral("/api/app/v1/device-access/devices/") + other);
    // An offset of 0 is still written out, so the query part is present from the first request on.
    EXPECT_EQ(RecordingApi::ContentPath(Request, Other, 0),
              Base + "/recordings/" + other + "/content?offset=0");
    // The offset has to appear as plain digits, without group separators.
    EXPECT_EQ(RecordingApi::ContentPath(Request, Other, 1048576),
              Base + "/recordings/" + other + "/content?offset=1048576");
    EXPECT_EQ(RecordingApi::CompletePath(Request, Other), Base + "/recordings/" + other + "/complete");
}

TEST(Routes, FormatCodeGroupsEightAsciiDigits)
{
    // Exactly eight digits are split into pairs, joined by single blanks.
    EXPECT_EQ(SupportApi::FormatCode(QStringLiteral("12345678")), QStringLiteral("12 34 56 78"));
    // Seven and nine digits have the wrong length. The next three have eight characters but
    // include a letter, a blank or an Arabic-Indic digit; that last one counts as a digit in
    // Unicode, so a test with QChar::isDigit would wrongly group it.
    for (const QString& same :
         {QStringLiteral("1234567"), QStringLiteral("123456789"), QStringLiteral("1234a678"),
          QStringLiteral("1234 678"), QString::fromUtf8("1234567\u0663"), QString(), QStringLiteral("")}) {
        EXPECT_EQ(SupportApi::FormatCode(same), same);
        // QString treats a null and an empty text as equal, so the line above cannot tell them
        // apart; this one checks that null stays null.
        EXPECT_EQ(SupportApi::FormatCode(same).isNull(), same.isNull());
    }
}
