/*
 * Checks how the HTTP client built on the primary handler ends when the far side misbehaves: an
 * untrusted certificate, a body without end, or one that trickles. The first test uses the server
 * double over TLS and follows the failure up through the sign-in and REST clients. The others use
 * a flooding server that writes a head and then repeats a block, and they measure how much it
 * managed to write. Each case expects a specific kind of exception, so that a size limit, a time
 * limit and a TLS failure cannot be mistaken for one another.
 */
#include "FloodingServer.h"
#include "ManualTimeSource.h"
#include "ServerDoubleFixture.h"
#include "WaitUntil.h"

#include "core/TimeoutException.h"
#include "server/http/HttpRequestException.h"
#include "server/http/ServerUnavailableException.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

using namespace Tarnivex::Server;
using namespace Tarnivex::Core;
using namespace Kestova::Testing;
using namespace Tarnivex::Contracts;
using namespace std::chrono_literals;

namespace {

// A self-signed certificate for 127.0.0.1, made now: no client trusts it.
std::pair<QSslCertificate, QSslKey> SelfSignedCertificate()
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    // X.509 counts versions from zero, so 2 means version 3.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    // Valid from now for 3600 seconds, so expiry is not what makes the client refuse it.
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_set_pubkey(cert.get(), key.get());
    // This name still belongs to the certificate and must not be freed. The entry added below
    // changes the certificate's subject in place.
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    // Issuer and subject are the same name, which together with signing by its own key makes the
    // certificate self-signed.
    X509_set_issuer_name(cert.get(), name);
    // Signing comes last because the signature covers all the fields set above; a later change
    // would invalidate it.
    X509_sign(cert.get(), key.get(), EVP_sha256());
    // Lets the given writer fill a memory BIO and returns the text. The data pointer belongs to
    // the BIO, so the bytes are copied into the array before the BIO is freed on return.
    auto pem = [](auto write) {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
        write(bio.get());
        char* data = nullptr;
        const long length = BIO_get_mem_data(bio.get(), &data);
        return QByteArray(data, static_cast<int>(length));
    };
    const QByteArray certificate = pem([&](BIO* b) { PEM_write_bio_X509(b, cert.get()); });
    // No cipher is given, so the key is written unencrypted and can be read back without a
    // passphrase.
    const QByteArray privateKey =
        pem([&](BIO* b) { PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
    return {QSslCertificate(certificate, QSsl::Pem), QSslKey(privateKey, QSsl::Ec, QSsl::Pem)};
}

TEST(PrimaryHandler, AnUntrustedCertificateIsATlsFailureAndAnUnreachableServer)
{
    Tarnivex::ServerDouble::ServerDouble server;
    server.Seed();
    const auto [certificate, key] = SelfSignedCertificate();
    ASSERT_FALSE(certificate.isNull());
    ASSERT_FALSE(key.isNull());
    // Set before listening and before the origin is read, as the endpoint made from it has to
    // start with https.
    server.UseTls(certificate, key);
    ASSERT_NE(server.Listen(), 0);
    const auto endpoint = ServerEndpoint::Parse(server.Origin());
    ASSERT_TRUE(endpoint.Origin().startsWith(u"https://"_qs));

    const ClientInfo client(u"2.5.0"_qs, u"poste-test"_qs);
    HttpClient::Settings settings;
    settings.Timeout = 5s;
    auto primary = ServerHttp::CreatePrimaryHandler();
    // The sign-in and REST clients below reuse this HTTP client, so all three meet the same
    // certificate.
    auto http = ServerHttp::CreateHttpClient(primary, endpoint, client, TimeSource::System(), settings);
    HttpRequest request;
    request.Url = QUrl(u"/api/app/v1/me"_qs);
    try {
        Kestova::Testing::Await(http->SendAsync(request));
        FAIL() << "a self-signed certificate was accepted";
    } catch (const HttpRequestException& e) {
        EXPECT_EQ(e.GetKind(), HttpRequestException::Kind::Tls);
        EXPECT_FALSE(QString::fromUtf8(e.what()).contains(u"127.0.0.1"_qs)) << "no address in the message";
    }

    // The sign-in client reports no answer, the REST client an unreachable server.
    auto auth = std::make_shared<AuthClient>(http, TimeSource::System());
    EXPECT_EQ(Kestova::Testing::Await(
                  auth->LoginAsync(LoginRequest(u"a@b.c"_qs, u"pw"_qs, {}, {}, client.DeviceName(), false))),
              AuthResult::NoResponse());
    auto tokens = std::make_shared<TokenManager>(auth, std::make_shared<MemoryOnlyTokenStore>(), endpoint,
                                                 TimeSource::System());
    auto api = std::make_shared<ApiClient>(http, tokens, TimeSource::System());
    try {
        Kestova::Testing::Await(api->SendAsync<AppUserProfile>("GET", u"/api/app/v1/me"_qs));
        FAIL();
    } catch (const ServerUnavailableException& e) {
        EXPECT_EQ(e.Message(), u"The server cannot be reached."_qs);
        EXPECT_FALSE(e.StatusCode());
    }
    // The handshake fails before any HTTP is written, so the double has recorded no request from
    // any of the three calls.
    EXPECT_TRUE(server.Requests().isEmpty()) << "nothing was sent over the untrusted connection";
}

} // namespace

namespace {

constexpr qint64 MiB = 1024 * 1024;

// What a hostile server's endless body can cost before the REST client refuses it: its 1 MiB limit, the
// reply's read buffer and what the two sockets hold.
constexpr qint64 EndlessBodyBound = 8 * MiB;

// Handler and client get the same time source, so a test that passes a manual one moves the
// request's time limit by advancing it.
std::shared_ptr<HttpClient> RestClient(quint16 port, TimeSource& time, HttpClient::Settings settings = {})
{
    const auto endpoint = ServerEndpoint::Parse(u"http://127.0.0.1:%1"_qs.arg(port));
    return ServerHttp::CreateHttpClient(ServerHttp::CreatePrimaryHandler(time), endpoint,
                                        ClientInfo(u"2.5.0"_qs, u"poste-test"_qs), time, settings);
}

HttpRequest Profile()
{
    HttpRequest request;
    request.Url = QUrl(u"/api/app/v1/me"_qs);
    return request;
}

TEST(PrimaryHandler, ABodyThatNeverEndsIsRefusedAsTooLargeHavingReadLittleMoreThanTheLimit)
{
    const QByteArray block(16 * 1024, 'x');
    // Neither head states a length, so the client cannot refuse the body up front and has to count
    // as it reads. In the second case only the closing of the connection would end the body.
    const struct {
        const char* name;
        QByteArray head;
        QByteArray endless;
    } cases[] = {
        {"chunked", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n",
         FloodingServer::Chunk(block)},
        {"no length", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n",
         block},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FloodingServer server([&](const QByteArray&) { return FloodingServer::Answer{c.head, c.endless}; });
        ASSERT_NE(server.Port(), 0);
        auto http = RestClient(server.Port(), TimeSource::System());
        try {
            Kestova::Testing::Await(http->SendAsync(Profile()));
            ADD_FAILURE() << "an endless body was taken";
        } catch (const HttpRequestException& e) {
            EXPECT_EQ(e.GetKind(), HttpRequestException::Kind::TooLarge) << e.what();
        }
        // The exception alone would not show how much was taken in first; the server's own count
        // must stay under 8 MiB, which is 8,388,608 bytes.
        EXPECT_LT(server.Written(), EndlessBodyBound);
    }
}

TEST(PrimaryHandler, ABodyThatNeverEndsWhileTheCallersThreadIsBusyIsHeldToTheReadBuffer)
{
    // The network thread reads on while the caller's thread (the UI's) is busy: only the reply's read
    // buffer holds it, for a request that sends a body of its own as well.
    const QByteArray block(16 * 1024, 'x');
    HttpRequest post = Profile();
    post.Method = "POST";
    post.Headers.Add("Content-Type", "application/json");
    post.Content = QByteArray(R"({"name":"poste"})");
    for (const HttpRequest& request : {Profile(), post}) {
        SCOPED_TRACE(request.Method.toStdString());
        FloodingServer server([&](const QByteArray&) {
            return FloodingServer::Answer{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                                          FloodingServer::Chunk(block)};
        });
        ASSERT_NE(server.Port(), 0);
        auto http = RestClient(server.Port(), TimeSource::System());
        auto call = http->SendAsync(request);
        // Wait until the answer has begun: the busy spell must fall in the middle of the body, not
        // before the request has arrived.
        ASSERT_TRUE(WaitUntil([&] { return server.Written() > 0; }));
        // Busy without taking events, until the network thread took far more than the buffer or a while
        // passed: a bounded reply never gets there, however long the wait.
        EXPECT_LT(server.WrittenWhileBusy(EndlessBodyBound, 2s), EndlessBodyBound);
        // The caller takes events again only from here on, and the size limit then refuses the
        // body as in the test above.
        try {
            Kestova::Testing::Await(std::move(call));
            ADD_FAILURE() << "an endless body was taken";
        } catch (const HttpRequestException& e) {
            EXPECT_EQ(e.GetKind(), HttpRequestException::Kind::TooLarge) << e.what();
        }
    }
}

TEST(PrimaryHandler, ABodyThatTricklesForEverEndsAtTheRequestsTimeLimit)
{
    ManualTimeSource time;
    // Each chunk carries a single space with 5 ms between chunks. Even 30 s of that is about 6,000
    // bytes, far below the 1 MiB limit, so only the time limit can end this request.
    FloodingServer server([](const QByteArray&) {
        return FloodingServer::Answer{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                                      FloodingServer::Chunk(" "), std::chrono::milliseconds(5)};
    });
    ASSERT_NE(server.Port(), 0);
    auto http = RestClient(server.Port(), time);
    auto call = http->SendAsync(Profile());
    ASSERT_TRUE(WaitUntil([&] { return server.Written() > 0; }));
    // The clock moves only after the server has begun to write, so the limit strikes while the
    // body is being read. No real 30 s pass.
    time.Advance(30s);
    EXPECT_THROW(Kestova::Testing::Await(std::move(call)), TimeoutException);
}

} // namespace
