/*
 * Checks how HTTP answers are turned into decisions: how long to wait, which problem was reported,
 * whether the token is refused and whether a retry makes sense. Answer builds the small responses,
 * and the tests pass them to the static ApiResponses functions. Date-based waits are measured
 * against a manually set clock, so the expected numbers do not depend on when the tests run.
 */
#include "ManualTimeSource.h"

#include "server/http/ApiResponses.h"

#include <gtest/gtest.h>

using namespace Tarnivex::Server;

namespace {

// An empty type leaves the Content-Type header out altogether instead of adding a blank one, which
// lets a test cover a body of undeclared type.
HttpResponse Answer(int status, QByteArray type, QByteArray body)
{
    HttpResponse r;
    r.StatusCode = status;
    if (!type.isEmpty())
        r.Headers.Add("Content-Type", type);
    r.Body = std::move(body);
    return r;
}

// Waits are counted in units of 100 ns, so 120 seconds is 1,200,000,000.
constexpr std::int64_t Second = 10'000'000;

TEST(ApiResponses, RetryAfterIsClampedToAnHour)
{
    Kestova::Testing::ManualTimeSource time;
    time.SetUtc(QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC));
    HttpResponse r = Answer(503, {}, {});
    // Without the header there is no value at all, which callers can tell apart from a wait of
    // zero.
    EXPECT_FALSE(ApiResponses::GetRetryAfter(r, time));
    // A number is taken as seconds and a date as its distance from the clock, both held between 0
    // and 3600 seconds. Twenty digits overflow 64 bits yet still give the hour. The two-digit year
    // 99 must mean 1999, giving 0; read as 2099 it would give the full hour.
    const std::pair<QByteArray, std::int64_t> cases[] = {
        {"120", 120 * Second},
        {"86400", 3600 * Second},
        {"99999999999999999999", 3600 * Second},
        // The clock stands at Sunday 2026-03-01 10:00:00 UTC.
        {"Sun, 01 Mar 2026 10:01:30 GMT", 90 * Second},
        {"Sunday, 01-Mar-26 10:02:00 GMT", 120 * Second},
        {"Sun Mar  1 10:00:45 2026", 45 * Second},
        {"Wed, 21 Oct 2015 07:28:00 GMT", 0},
        {"Friday, 31-Dec-99 23:59:59 GMT", 0},
        {"Thu, 01 Jan 2099 00:00:00 GMT", 3600 * Second},
    };
    for (const auto& [header, expected] : cases) {
        r.Headers.Set("Retry-After", header);
        const auto wait = ApiResponses::GetRetryAfter(r, time);
        ASSERT_TRUE(wait) << header.toStdString();
        EXPECT_EQ(wait->count(), expected) << header.toStdString();
    }
    // Malformed values give no wait: a negative number is not raised to 0, and a day 32, an
    // unknown month or an hour 25 is not rolled over.
    for (const QByteArray header : {"soon", "-5", "Sun, 32 Mar 2026 10:00:00 GMT",
                                    "Sun, 01 Foo 2026 10:00:00 GMT", "Sun Mar  1 25:00:00 2026"}) {
        r.Headers.Set("Retry-After", header);
        EXPECT_FALSE(ApiResponses::GetRetryAfter(r, time)) << header.toStdString();
    }
}

TEST(ApiResponses, ProblemIsReadOnlyFromJsonObjects)
{
    auto problem = ApiResponses::ReadProblemDetails(Answer(
        404, "application/problem+json",
        R"({"code":"not_found","detail":"42","reason":{"code":"agent_gone","text":"Parti","args":["a",1]}})"));
    EXPECT_EQ(problem.Code, u"not_found"_qs);
    EXPECT_EQ(problem.Detail, u"42"_qs);
    ASSERT_TRUE(problem.Reason);
    EXPECT_EQ(problem.Reason->Code(), u"agent_gone"_qs);
    ASSERT_TRUE(problem.Reason->Args());
    // The number 1 in args becomes an empty string instead of being dropped, so later arguments
    // keep their positions.
    EXPECT_EQ(*problem.Reason->Args(), (QStringList{u"a"_qs, u""_qs}));

    // The media type is compared case-sensitively and must be present, the top level must be an
    // object, and code must be a string. Failing one of these gives the same result as having no
    // problem at all.
    const std::pair<QByteArray, QByteArray> none[] = {
        {"text/html", "<html>{\"code\":\"x\"}</html>"}, {"application/json", "[{\"code\":\"x\"}]"},
        {"application/json", "{\"code\":404}"},         {"application/json", "{\"code\":"},
        {"Application/JSON", "{\"code\":\"x\"}"},       {"", "{\"code\":\"x\"}"},
    };
    for (const auto& [type, body] : none)
        EXPECT_EQ(ApiResponses::ReadProblemDetails(Answer(400, type, body)), ApiProblem::None())
            << body.toStdString();
    // Parameters after the media type, here the charset, do not stop the body from being read.
    EXPECT_EQ(ApiResponses::ReadErrorCode(Answer(400, "application/json; charset=utf-8", R"({"code":"x"})")),
              u"x"_qs);
}

TEST(ApiResponses, InvalidTokenComesFromTheChallengeOrTheCode)
{
    auto withChallenge = [](QByteArray challenge) {
        HttpResponse r = Answer(401, {}, {});
        r.Headers.Add("WWW-Authenticate", challenge);
        return r;
    };
    EXPECT_TRUE(ApiResponses::IsInvalidToken(withChallenge(R"(Bearer realm="api", error="invalid_token")")));
    // The Bearer challenge may follow another scheme in the same header, and scheme, parameter
    // name and value match in either case.
    EXPECT_TRUE(
        ApiResponses::IsInvalidToken(withChallenge(R"(Basic realm="x", bearer ERROR="Invalid_Token")")));
    EXPECT_FALSE(ApiResponses::IsInvalidToken(withChallenge(R"(Bearer error="insufficient_scope")")));
    // The error belongs to the Basic scheme here, so it says nothing about the bearer token.
    EXPECT_FALSE(ApiResponses::IsInvalidToken(withChallenge(R"(Basic error="invalid_token")")));
    EXPECT_TRUE(ApiResponses::IsInvalidToken(Answer(401, "application/json", R"({"code":"invalid_token"})")));
    EXPECT_FALSE(
        ApiResponses::IsInvalidToken(Answer(401, "application/json", R"({"code":"invalid_grant"})")));
    // The same body that counts with status 401 is ignored with 403.
    EXPECT_FALSE(
        ApiResponses::IsInvalidToken(Answer(403, "application/json", R"({"code":"invalid_token"})")));
    EXPECT_TRUE(ApiResponses::IsTransient(std::nullopt));
    EXPECT_TRUE(ApiResponses::IsTransient(408));
    EXPECT_FALSE(ApiResponses::IsTransient(426));
}

} // namespace
