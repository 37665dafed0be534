/*
 * Checks signing with a security key through libfido2, mostly against a fake library that plays
 * scripted keys and records what it was asked. A test describes the keys, passes them to
 * LinuxFido2::Sign or SignAsync, then compares the status, the signature and the record. The fake
 * also counts live devices, assertions and lists, which must return to zero however the ceremony
 * ends. The last tests use the real loader, once with libfido2 installed and no key plugged in,
 * once with a library name that does not exist.
 */
#include "AwaitTask.h"

#include "LinuxFido2FakeLibrary.h"

#include "server/securitykeys/LinuxFido2.h"
#include "server/securitykeys/LoadedFido2Library.h"

#include <QCryptographicHash>
#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <thread>

using Tarnivex::Server::LinuxFido2;
using Tarnivex::Server::LoadedFido2Library;
using Tarnivex::Server::SecurityKeyRequest;
using Tarnivex::Server::SecurityKeyStatus;
using Tarnivex::Server::ServerEndpoint;

namespace {

// Collects the trace lines written while it lives.
class TraceLines {
public:
    // The Qt message handler is process-wide, so the former one is kept and put back on
    // destruction. Lines left by an earlier instance stay in the list; a test that counts lines
    // clears it first.
    TraceLines() { previous_ = qInstallMessageHandler(&TraceLines::Handle); }
    ~TraceLines() { qInstallMessageHandler(previous_); }
    static QStringList& Lines()
    {
        // Qt takes a plain function pointer without context, so the handler cannot reach an object
        // and the lines live in a static list.
        static QStringList lines;
        return lines;
    }

private:
    static void Handle(QtMsgType, const QMessageLogContext&, const QString& text) { Lines().append(text); }
    QtMessageHandler previous_;
};

SecurityKeyRequest Request(const QByteArray& options = R"({"challenge":"Y2hhbGxlbmdl","timeout":30000})")
{
    const auto server = ServerEndpoint::Parse(QStringLiteral("https://support.example.com"));
    // The challenge carries the origin of the same server, and the result is dereferenced at once,
    // so the options passed in must be ones that TryCreate accepts.
    return *SecurityKeyRequest::TryCreate(
        Tarnivex::Contracts::SecurityKeyChallenge(QStringLiteral("c1"), QString::fromUtf8(options),
                                                  server.Origin()),
        server);
}

// Called after success and after failures alike, so a return path that skips a release shows up as
// a count above zero.
void ExpectEverythingReleased(const FakeFido2Library& library)
{
    EXPECT_EQ(library.liveDevices, 0);
    EXPECT_EQ(library.openDevices, 0);
    EXPECT_EQ(library.liveAssertions, 0);
    EXPECT_EQ(library.liveLists, 0);
}

TEST(LinuxFido2Test, SignsWithTheFirstFido2KeyAndReleasesEverything)
{
    // The key without FIDO2 comes first in the list, so simply taking the first device would pick
    // the wrong one.
    FakeKey u2f;
    u2f.path = "/dev/hidraw0";
    u2f.fido2 = false;
    FakeKey fido;
    fido.path = "/dev/hidraw1";
    FakeFido2Library library({u2f, fido});
    const auto request = Request(
        R"({"challenge":"Y2hhbGxlbmdl","timeout":30000,"allowCredentials":[{"id":"AQID"},{"id":"BAUG"}]})");

    const auto outcome = LinuxFido2::Sign(library, request, std::nullopt, {});
    ASSERT_EQ(outcome.Status, SecurityKeyStatus::Succeeded);
    ASSERT_TRUE(outcome.Signature.has_value());
    EXPECT_EQ(outcome.Signature->AuthenticatorData, QByteArray(5, 'a'));
    EXPECT_EQ(outcome.Signature->CredentialId, QByteArray("cred-1"));
    EXPECT_EQ(outcome.Signature->Signature, QByteArray("sig"));
    EXPECT_EQ(outcome.Signature->UserHandle, QByteArray("user-1"));

    EXPECT_EQ(library.record.usedPath, "/dev/hidraw1");
    // The relying party is the host of the server's origin, without the scheme.
    EXPECT_EQ(library.record.rp, "support.example.com");
    // The key signs over the SHA-256 of the client data; the library receives the hash and not the
    // JSON itself.
    EXPECT_EQ(library.record.clientDataHash,
              QCryptographicHash::hash(request.ClientData, QCryptographicHash::Sha256));
    // The credential ids are decoded from the request and handed over in the same order: AQID
    // becomes the bytes 1, 2, 3.
    EXPECT_EQ(library.record.allowed, (std::vector<QByteArray>{"\x01\x02\x03", "\x04\x05\x06"}));
    EXPECT_EQ(library.record.uv, FIDO_OPT_TRUE);
    EXPECT_EQ(library.record.timeout, 30000);
    // Without a PIN the key is asked to verify the user itself, hence the uv option above.
    EXPECT_FALSE(library.record.pin.has_value());
    ExpectEverythingReleased(library);
}

TEST(LinuxFido2Test, APinStandsInForUserVerification)
{
    FakeKey key;
    key.hasUv = false;
    FakeFido2Library library({key});
    // With 63 bytes the PIN is at the upper limit that still goes through to the key.
    const QString pin(63, QLatin1Char('7'));
    EXPECT_EQ(LinuxFido2::Sign(library, Request(), pin, {}).Status, SecurityKeyStatus::Succeeded);
    EXPECT_EQ(library.record.pin, pin.toStdString());
    // The PIN already proves the user, so the uv option is left unset; this key could not fulfil
    // it.
    EXPECT_FALSE(library.record.uv.has_value());

    // Without a PIN such a key cannot verify the user: no ceremony at all.
    FakeFido2Library again({key});
    // A null string counts as no PIN, just like std::nullopt.
    EXPECT_EQ(LinuxFido2::Sign(again, Request(), QString(), {}).Status, SecurityKeyStatus::PinRequired);
    EXPECT_FALSE(again.record.asked);
    ExpectEverythingReleased(again);
}

TEST(LinuxFido2Test, NoUsableKeyIsNoDevice)
{
    FakeKey u2f;
    u2f.fido2 = false;
    FakeKey closed;
    closed.path = "/dev/hidraw1";
    closed.opens = false;
    // The three lists are no key at all, a key without FIDO2 and a FIDO2 key that refuses to open.
    // A failed open must still free the device object.
    for (const std::vector<FakeKey>& keys :
         {std::vector<FakeKey>{}, std::vector<FakeKey>{u2f}, std::vector<FakeKey>{closed}}) {
        FakeFido2Library library(keys);
        EXPECT_EQ(LinuxFido2::Sign(library, Request(), std::nullopt, {}).Status, SecurityKeyStatus::NoDevice);
        ExpectEverythingReleased(library);
    }
}

TEST(LinuxFido2Test, ReturnCodesMapToStatuses)
{
    // Several codes share a status: 0x27, 0x2D, 0x2F and 0x3A all end as Cancelled, and 0x31 and
    // 0x37 both mean a wrong PIN. FIDO_ERR_TX is a transport error of the library, and it ends as
    // Failed.
    const std::vector<std::pair<int, SecurityKeyStatus>> table = {
        {0x27, SecurityKeyStatus::Cancelled},     {0x2B, SecurityKeyStatus::PinRequired},
        {0x2D, SecurityKeyStatus::Cancelled},     {0x2E, SecurityKeyStatus::NotRecognized},
        {0x2F, SecurityKeyStatus::Cancelled},     {0x31, SecurityKeyStatus::PinInvalid},
        {0x32, SecurityKeyStatus::PinBlocked},    {0x34, SecurityKeyStatus::PinBlocked},
        {0x35, SecurityKeyStatus::PinNotSet},     {0x36, SecurityKeyStatus::PinRequired},
        {0x37, SecurityKeyStatus::PinInvalid},    {0x3A, SecurityKeyStatus::Cancelled},
        {0x3C, SecurityKeyStatus::UvBlocked},     {0x3F, SecurityKeyStatus::UvInvalid},
        {FIDO_ERR_TX, SecurityKeyStatus::Failed},
    };
    for (const auto& [code, status] : table) {
        FakeKey key;
        key.code = code;
        FakeFido2Library library({key});
        TraceLines trace;
        // The list survives from one pass to the next, so it is emptied before the single line is
        // counted.
        TraceLines::Lines().clear();
        EXPECT_EQ(LinuxFido2::Sign(library, Request(), std::nullopt, {}).Status, status) << code;
        ExpectEverythingReleased(library);
        // A Failed status tells the user little, so the trace must name the call, the code and the
        // library's text for it.
        if (status == SecurityKeyStatus::Failed) {
            ASSERT_EQ(TraceLines::Lines().size(), 1);
            EXPECT_EQ(TraceLines::Lines()[0],
                      QStringLiteral("Clé de sécurité : fido_dev_get_assert a échoué (%1, erreur simulée).")
                          .arg(code));
        }
    }
}

TEST(LinuxFido2Test, EmptyOrBadAnswersOfTheKey)
{
    FakeKey none;
    // The call itself succeeds but returns no assertion, which means the key knows none of the
    // credentials.
    none.count = 0;
    FakeFido2Library noAssertion({none});
    EXPECT_EQ(LinuxFido2::Sign(noAssertion, Request(), std::nullopt, {}).Status,
              SecurityKeyStatus::NotRecognized);

    FakeKey badFraming;
    // The header announces 0x25 = 37 bytes but 36 follow, so the answer is refused instead of
    // being passed on cut short.
    badFraming.authData = QByteArray("\x58\x25", 2) + QByteArray(36, 'x');
    FakeFido2Library framing({badFraming});
    EXPECT_EQ(LinuxFido2::Sign(framing, Request(), std::nullopt, {}).Status, SecurityKeyStatus::Failed);
    ExpectEverythingReleased(framing);

    FakeKey anonymous;
    // A key may leave out the user id; the handle then has no value, which differs from an empty
    // one.
    anonymous.userId.clear();
    FakeFido2Library noHandle({anonymous});
    const auto outcome = LinuxFido2::Sign(noHandle, Request(), std::nullopt, {});
    ASSERT_TRUE(outcome.Signature.has_value());
    EXPECT_FALSE(outcome.Signature->UserHandle.has_value());
}

TEST(LinuxFido2Test, CancellingWhileTheKeyBlinksIsCancelledWhateverItAnswers)
{
    // After a cancel the key may report the cancel, a completed signature or a transport error.
    // The user's decision wins in each case, so even FIDO_OK must not yield a signature.
    for (const int afterCancel : {0x2D, FIDO_OK, FIDO_ERR_TX}) {
        FakeKey key;
        key.blinkUntilCancelled = true;
        key.cancelCode = afterCancel;
        // Ownership is shared because the platform object and this test both use the fake, and the
        // test still reads its record after signing.
        auto library = std::make_shared<FakeFido2Library>(std::vector<FakeKey>{key});
        LinuxFido2 platform(library);
        std::stop_source stop;
        std::thread canceller([&] {
            // The stop is held back until the key waits for a touch. Requested earlier, it could
            // end the ceremony before it began and the cancel call would go untested.
            while (!library->blinking) {
                std::this_thread::yield();
            }
            stop.request_stop();
        });
        const auto outcome =
            Kestova::Testing::Await(platform.SignAsync(Request(), 0, std::nullopt, stop.get_token()));
        // A thread that is still joinable when destroyed ends the program, so it is joined before
        // the assertions.
        canceller.join();
        EXPECT_EQ(outcome.Status, SecurityKeyStatus::Cancelled) << afterCancel;
        EXPECT_FALSE(outcome.Signature.has_value());
        EXPECT_EQ(library->record.cancels, 1);
        ExpectEverythingReleased(*library);
    }
}

TEST(LinuxFido2Test, UnwrapsTheCborByteStringOfTheAuthenticatorData)
{
    auto unwrap = [](const QByteArray& bytes) {
        return LinuxFido2::UnwrapAuthenticatorData(reinterpret_cast<const unsigned char*>(bytes.constData()),
                                                   static_cast<std::size_t>(bytes.size()));
    };
    // The body has 37 bytes, which is the 0x25 in the headers below.
    const QByteArray body(37, 'd');
    EXPECT_EQ(unwrap(QByteArray("\x58\x25", 2) + body), body);
    EXPECT_FALSE(unwrap(QByteArray("\x58\x25", 2) + body.left(36)).has_value());
    // The low bits of the first byte tell how the length is stored: 0x58 has one length byte, 0x59
    // two and 0x5A four, in big-endian order. The explicit sizes keep the zero bytes from ending
    // the literal.
    EXPECT_EQ(unwrap(QByteArray("\x59\x00\x25", 3) + body), body);
    EXPECT_EQ(unwrap(QByteArray("\x5A\x00\x00\x00\x25", 5) + body), body);
    // 0x40 is a valid byte string of length 0, so the result is an empty array and not a missing
    // one.
    EXPECT_EQ(unwrap(QByteArray("\x40", 1)), QByteArray());
    // An eight-byte length is refused as such, even though it announces zero bytes here.
    EXPECT_FALSE(unwrap(QByteArray("\x5B", 1) + QByteArray(8, '\0')).has_value());
    EXPECT_FALSE(unwrap(QByteArray("\x78\x01", 2) + "d").has_value()) << "a text string";
    // The header ends before its length byte, so the reader must check the size before reading on.
    EXPECT_FALSE(unwrap(QByteArray("\x58", 1)).has_value());
    EXPECT_FALSE(unwrap(QByteArray()).has_value());
}

// The real libfido2, with no key plugged into this computer.
TEST(LinuxFido2RealLibraryTest, ProbesAndFindsNoKey)
{
    EXPECT_TRUE(LinuxFido2::Probe());
    LinuxFido2 platform;
    EXPECT_TRUE(platform.IsAvailable());
    EXPECT_EQ(Kestova::Testing::Await(platform.SignAsync(Request(), 0, std::nullopt, {})).Status,
              SecurityKeyStatus::NoDevice);
    // 63 ASCII bytes go on to the key; 32 two-byte letters (64 bytes) never open a device.
    EXPECT_EQ(
        Kestova::Testing::Await(platform.SignAsync(Request(), 0, QString(63, QLatin1Char('a')), {})).Status,
        SecurityKeyStatus::NoDevice);
    EXPECT_EQ(Kestova::Testing::Await(platform.SignAsync(Request(), 0, QString(32, QChar(0xE9)), {})).Status,
              SecurityKeyStatus::PinTooLong);
    // The stop is requested before the call. Cancelled instead of NoDevice shows that it takes
    // precedence over the result of the device search.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(
        Kestova::Testing::Await(platform.SignAsync(Request(), 0, std::nullopt, stop.get_token())).Status,
        SecurityKeyStatus::Cancelled);
}

TEST(LinuxFido2RealLibraryTest, AMissingLibraryDisablesKeysWithOneTraceLine)
{
    TraceLines trace;
    TraceLines::Lines().clear();
    // No library has this name, so loading fails, and the object must still be usable: it reports
    // keys as unavailable and refuses to sign without throwing.
    LinuxFido2 platform(std::make_shared<LoadedFido2Library>("libfido2-absent.so.1"));
    EXPECT_FALSE(platform.IsAvailable());
    EXPECT_EQ(Kestova::Testing::Await(platform.SignAsync(Request(), 0, std::nullopt, {})).Status,
              SecurityKeyStatus::Failed);
    // Both calls above met the missing library, yet the failure is traced once and not per call.
    ASSERT_EQ(TraceLines::Lines().size(), 1);
    // The comparison stops at the colon, which leaves the wording of the reason open.
    EXPECT_TRUE(TraceLines::Lines()[0].startsWith(
        QStringLiteral("Clés de sécurité indisponibles (libfido2 absente) : ")));
}

} // namespace
