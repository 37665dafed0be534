/*
 * Checks how access tokens are refreshed, shared and given up, by scripting the answers of a
 * server double and moving a manual clock. The usual course is to sign in, advance past a turning
 * point, set the next answer for the refresh path and then ask for a token. With one-hour tokens,
 * 3541 s is past the planned refresh but before expiry, and 3601 s is past expiry; this decides
 * whether a failed refresh can fall back on the current token. The double counts requests, which
 * shows whether callers shared a refresh.
 */
#include "ServerDoubleFixture.h"

#include "core/DelayAsync.h"
#include "core/OperationCanceledException.h"
#include "server/http/ClientOutdatedException.h"
#include "server/http/ServerUnavailableException.h"
#include "server/http/SessionEndedException.h"

using namespace Tarnivex::Server;
using namespace Tarnivex::Core;
using namespace Kestova::Testing;
using namespace Tarnivex::ServerDouble;
using namespace Tarnivex::Contracts;
using namespace std::chrono_literals;

namespace {

const QString RefreshPath = u"/api/app/v1/auth/refresh"_qs;
// One second in units of 100 ns, the unit in which RetryAfter is compared: 30 s is 300,000,000.
constexpr std::int64_t Second = 10'000'000;

// A session store whose saving, loading or clearing fails on demand.
class FaultyTokenStore final : public ITokenStore {
public:
    std::optional<StoredSession> Load() override
    {
        if (failLoad)
            throw std::runtime_error("illisible");
        return slot;
    }
    void Save(const StoredSession& session) override
    {
        // Throws before the assignment, so a failed save leaves the slot as it was.
        if (failSave)
            throw std::runtime_error("disque plein");
        slot = session;
    }
    void Clear() override
    {
        // Counted even when the slot is already empty, so a test can tell that a clear was
        // requested.
        ++clears;
        slot.reset();
    }
    bool KeepsSessions() const override { return true; }
    std::optional<StoredSession> slot;
    bool failLoad = false;
    bool failSave = false;
    int clears = 0;
};

class TokenManagerTest : public ::testing::Test {
protected:
    std::chrono::nanoseconds UntilRefresh() const
    {
        // Needs a current access token, so call it only after a sign-in. Timestamps count 100 ns
        // steps, and multiplying by 100 gives nanoseconds.
        return std::chrono::nanoseconds((s.tokens->CurrentAccessToken()->RefreshAt - clock.GetTimestamp()) *
                                        100);
    }
    // Counts requests that reached the double, including those it answered with an error or a
    // fault.
    int Refreshes() const { return s.server.CountRequests("POST", RefreshPath); }
    StoredSession Stored(QString origin, QString token) const
    {
        return StoredSession(origin, token, u"claire@kestova.test"_qs,
                             DateTimeOffset::FromUnixMilliseconds(0));
    }

    // The clock and the store come before the services that use them, so they are built first and
    // destroyed last.
    Kestova::Testing::ManualTimeSource clock;
    std::shared_ptr<FaultyTokenStore> store = std::make_shared<FaultyTokenStore>();
    DoubleServices s{1500ms, clock, store};
};

TEST_F(TokenManagerTest, RefreshIsPlannedAheadOfExpiry)
{
    // The three plans fit a lead of 60 s that is capped at half the lifetime: 3600 - 60 = 3540,
    // 100 - 50 = 50, and 1 - 0.5 = 0.5 s.
    const std::pair<int, std::chrono::nanoseconds> plans[] = {{3600, 3540s}, {100, 50s}, {1, 500ms}};
    for (const auto& [life, refreshIn] : plans) {
        // Set before the sign-in, because the lifetime comes with the tokens it issues.
        s.server.State().AccessTokenLifetimeSeconds = life;
        s.SignIn();
        EXPECT_EQ(UntilRefresh(), refreshIn) << life;
    }
    // The text form masks the token, so printing it does not reveal the value.
    EXPECT_EQ(s.tokens->CurrentAccessToken()->ToString(), u"AccessToken { Value = *** }"_qs);
}

TEST_F(TokenManagerTest, ConcurrentCallersShareOneRefresh)
{
    s.SignIn();
    const QString first = Kestova::Testing::Await(s.tokens->GetAccessTokenAsync());
    clock.Advance(3541s);
    // Both calls are made before either is awaited, so the second arrives while the refresh of the
    // first is still open.
    auto a = s.tokens->GetAccessTokenAsync();
    auto b = s.tokens->GetAccessTokenAsync();
    const QString fromA = Kestova::Testing::Await(std::move(a));
    const QString fromB = Kestova::Testing::Await(std::move(b));
    EXPECT_EQ(fromA, fromB);
    EXPECT_NE(fromA, first);
    EXPECT_EQ(Refreshes(), 1);
}

TEST_F(TokenManagerTest, NoAnswerIsTriedTwiceAndTheValidTokenServesMeanwhile)
{
    s.SignIn();
    const QString current = s.tokens->CurrentAccessToken()->Value;
    clock.Advance(3541s);
    // One fault for each attempt; with a single one the second attempt would succeed and return a
    // new token.
    for (int i = 0; i < 2; ++i)
        s.server.MisbehaveNext(RefreshPath, Fault::Partial);
    auto first = s.tokens->GetAccessTokenAsync();
    auto queued = s.tokens->GetAccessTokenAsync();
    // At 3541 s the token still has 59 s to live, so it is handed out in place of an error.
    EXPECT_EQ(Kestova::Testing::Await(std::move(first)), current);
    EXPECT_EQ(Kestova::Testing::Await(std::move(queued)), current);
    EXPECT_EQ(Refreshes(), 2) << "two attempts, and none for the caller queued behind them";
}

TEST_F(TokenManagerTest, RefusedRefreshesOfAnExpiredTokenFailWithTheStatus)
{
    s.SignIn();
    // Past expiry there is no token to fall back on, so the failure must reach the caller.
    clock.Advance(3601s);
    // Only one refusal is set up. A second attempt would have succeeded, so the exception also
    // shows that an HTTP answer is not retried the way a broken one is.
    s.server.FailNext(RefreshPath, 400, u"validation_failed"_qs);
    try {
        Kestova::Testing::Await(s.tokens->GetAccessTokenAsync());
        FAIL();
    } catch (const ServerUnavailableException& e) {
        EXPECT_EQ(e.Message(), u"Unexpected response from the server (HTTP 400)."_qs);
        EXPECT_EQ(e.StatusCode(), 400);
    }
    s.server.FailNext(RefreshPath, 401, u"other"_qs);
    EXPECT_THROW(Kestova::Testing::Await(s.tokens->GetAccessTokenAsync()), ServerUnavailableException);
    EXPECT_TRUE(s.tokens->User()) << "a 401 without invalid_grant keeps the session";
    // The last argument is the Retry-After value in seconds, which must come out of the exception
    // as 30 s.
    s.server.FailNext(RefreshPath, 503, {}, "30");
    try {
        Kestova::Testing::Await(s.tokens->GetAccessTokenAsync());
        FAIL();
    } catch (const ServerUnavailableException& e) {
        EXPECT_EQ(e.Message(), u"The server is temporarily unavailable."_qs);
        EXPECT_EQ(e.RetryAfter()->count(), 30 * Second);
    }
}

TEST_F(TokenManagerTest, InvalidGrantEndsTheSessionOnce)
{
    s.SignIn(true);
    ASSERT_TRUE(store->slot);
    int ended = 0;
    QObject::connect(s.tokens.get(), &TokenManager::SessionEnded, [&] { ++ended; });
    clock.Advance(3601s);
    s.server.RevokeRefreshTokens();
    // Both callers are under way before the refusal arrives. They share its outcome: each gets the
    // exception, but there is one request and one SessionEnded signal.
    auto first = s.tokens->GetAccessTokenAsync();
    auto second = s.tokens->GetAccessTokenAsync();
    EXPECT_THROW(Kestova::Testing::Await(std::move(first)), SessionEndedException);
    EXPECT_THROW(Kestova::Testing::Await(std::move(second)), SessionEndedException);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(Refreshes(), 1);
    EXPECT_FALSE(store->slot);
    EXPECT_FALSE(s.tokens->User());
    EXPECT_EQ(s.tokens->Email(), s.Tech(0).Email) << "the e-mail stays to prefill the next sign-in";
}

TEST_F(TokenManagerTest, ClientOutdatedIsSharedWithQueuedCallers)
{
    s.SignIn();
    int outdated = 0;
    QObject::connect(s.tokens.get(), &TokenManager::ClientOutdated, [&] { ++outdated; });
    clock.Advance(3541s);
    // The token is still valid for 59 s, yet this answer is not hidden behind it: an outdated
    // client is reported at once, also to the queued caller.
    s.server.FailNext(RefreshPath, 426, u"client_outdated"_qs);
    auto first = s.tokens->GetAccessTokenAsync();
    auto queued = s.tokens->GetAccessTokenAsync();
    EXPECT_THROW(Kestova::Testing::Await(std::move(first)), ClientOutdatedException);
    EXPECT_THROW(Kestova::Testing::Await(std::move(queued)), ClientOutdatedException);
    EXPECT_EQ(outdated, 1);
    EXPECT_EQ(Refreshes(), 1);
}

TEST_F(TokenManagerTest, SignOutDuringARefreshDropsItsAnswer)
{
    s.SignIn();
    clock.Advance(3601s);
    // The answer is a good one, only 200 ms late, which leaves time to sign out while the refresh
    // is in flight. Its tokens must not bring the session back.
    s.server.MisbehaveNext(RefreshPath, Fault::None, 200ms);
    auto refresh = s.tokens->GetAccessTokenAsync();
    Kestova::Testing::Await(s.tokens->SignOutAsync());
    EXPECT_THROW(Kestova::Testing::Await(std::move(refresh)), SessionEndedException);
    EXPECT_FALSE(s.tokens->CurrentAccessToken());
    EXPECT_EQ(s.server.CountRequests("POST", u"/api/app/v1/auth/logout"_qs), 1);
    // Without a session, signing out asks nothing of the server.
    Kestova::Testing::Await(s.tokens->SignOutAsync());
    EXPECT_EQ(s.server.CountRequests("POST", u"/api/app/v1/auth/logout"_qs), 1);
}

TEST_F(TokenManagerTest, StoredSessionsAreTakenUpOnlyWhenTheyFit)
{
    // A session of another server is refused and deleted, and so is the next one, whose token
    // contains a space.
    store->slot = Stored(u"https://autre.example.com"_qs, u"rt_x"_qs);
    EXPECT_FALSE(s.tokens->LoadStoredSession());
    EXPECT_FALSE(store->slot);
    store->slot = Stored(s.endpoint->Origin(), u"rt x"_qs);
    EXPECT_FALSE(s.tokens->LoadStoredSession());
    EXPECT_FALSE(store->slot);
    store->slot = Stored(s.endpoint->Origin(), u"rt_x"_qs);
    // A load that throws is different from a session that does not fit: it also gives false, but
    // nothing is cleared.
    store->failLoad = true;
    EXPECT_FALSE(s.tokens->LoadStoredSession());
    EXPECT_TRUE(store->slot) << "an unreadable store is left in place";
    store->failLoad = false;

    // A real remembered session resumes and refreshes on first use.
    const AuthResult signedIn = s.SignIn(true);
    ASSERT_EQ(store->slot->RefreshToken, signedIn.Tokens()->RefreshToken());
    // A second manager on the same store stands for a restart. It has the refresh token but no
    // access token, so its first request for one must refresh.
    auto restarted = std::make_shared<TokenManager>(s.auth, store, *s.endpoint, clock);
    EXPECT_TRUE(restarted->LoadStoredSession());
    EXPECT_FALSE(restarted->User());
    const QString token = Kestova::Testing::Await(restarted->GetAccessTokenAsync());
    EXPECT_TRUE(token.startsWith(u"at_"_qs));
    EXPECT_NE(store->slot->RefreshToken, signedIn.Tokens()->RefreshToken()) << "the rotated token is saved";
    EXPECT_EQ(Refreshes(), 1);
}

TEST_F(TokenManagerTest, RememberAndFailedSaves)
{
    s.SignIn(true);
    EXPECT_TRUE(store->slot);
    s.SignIn(false);
    EXPECT_FALSE(store->slot) << "a sign-in not to be remembered deletes the stored session";
    store->failSave = true;
    // The slot is already empty at this point, so only the growing count proves that the failed
    // save was followed by a clear.
    const int clears = store->clears;
    s.SignIn(true);
    EXPECT_FALSE(store->slot);
    EXPECT_GT(store->clears, clears);
    EXPECT_TRUE(s.tokens->User()) << "the session goes on in memory";
}

TEST_F(TokenManagerTest, WaitingForAPendingRefreshIsBounded)
{
    // With no refresh pending the wait ends by itself, without the clock being advanced.
    Kestova::Testing::Await(s.tokens->WaitForPendingRefreshAsync(5s));
    s.SignIn();
    clock.Advance(3541s);
    s.server.MisbehaveNext(RefreshPath, Fault::Stall);
    auto hanging = s.tokens->GetAccessTokenAsync();
    auto wait = s.tokens->WaitForPendingRefreshAsync(5s);
    // The 5 s limit runs on the manual clock, so 6 s ends the wait although the stalled refresh is
    // still open.
    clock.Advance(6s);
    Kestova::Testing::Await(std::move(wait));
    // Disposal cancels the stalled refresh, and its caller sees the cancellation.
    s.tokens->Dispose();
    EXPECT_THROW(Kestova::Testing::Await(std::move(hanging)), OperationCanceledException);
}

TEST_F(TokenManagerTest, ASignInWhoseCallerGaveUpStillApplies)
{
    s.server.MisbehaveNext(u"/api/app/v1/auth/login"_qs, Fault::None, 150ms);
    std::stop_source caller;
    // The stop token releases only the caller. The request goes on, since the server may already
    // have opened the session, and its tokens are applied when they arrive.
    auto login = s.tokens->LoginAsync(s.Login(s.Tech(0)), caller.get_token());
    caller.request_stop();
    EXPECT_THROW(Kestova::Testing::Await(std::move(login)), OperationCanceledException);
    EXPECT_FALSE(s.tokens->User());
    // The server answers after 150 ms; wait for the tokens to land, 5 s at most.
    for (int i = 0; i < 250 && !s.tokens->User(); ++i)
        Kestova::Testing::Await(DelayAsync(TimeSource::System(), 20ms));
    EXPECT_TRUE(s.tokens->User());
}

// The services are held by pointer here, not by the fixture, so that the test can release them one
// at a time while a refresh is suspended.
TEST(TokenManagerDisposal, DisposingDuringASuspendedRefreshKeepsItsStateUntilItReturns)
{
    Kestova::Testing::ManualTimeSource clock;
    auto services = std::make_unique<DoubleServices>(5s, clock);
    services->SignIn();
    clock.Advance(3541s);
    services->server.MisbehaveNext(RefreshPath, Fault::Stall);
    auto refresh = services->tokens->GetAccessTokenAsync();
    // Real time, to let the request go out and the refresh suspend on the stalled answer before it
    // is disposed.
    Kestova::Testing::Await(DelayAsync(TimeSource::System(), 50ms));
    services->tokens->Dispose();
    // Everything the refresh uses is released by its owners while it is suspended.
    services->api.reset();
    services->authorised.reset();
    services->bearer.reset();
    services->tokens.reset();
    services->auth.reset();
    services->plain.reset();
    services->primary.reset();
    // The refresh resumes only now, after its owners have let go, so it must itself keep alive
    // whatever it still touches.
    EXPECT_THROW(Kestova::Testing::Await(std::move(refresh)), OperationCanceledException);
    services.reset();
}

} // namespace
