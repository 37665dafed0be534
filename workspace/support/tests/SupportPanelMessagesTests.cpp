// The support panel's messages: the description of a server failure, refusal reasons, the ended notices
// and the sentence form of a rendered reason in each language.
#include "workspace/support/PlainSupportChat.h"
#include "workspace/support/SupportFailures.h"
#include "workspace/support/SupportPanelViewModel.h"
#include "workspace/support/SupportRequestItemViewModel.h"

#include "core/OperationCanceledException.h"
#include "server/http/AppApiException.h"
#include "server/http/ServerUnavailableException.h"
#include "server/http/SessionEndedException.h"

#include "localization/CurrentLanguage.h"

#include "ManualTimeSource.h"

#include <gtest/gtest.h>

using Tarnivex::Localization::AppLanguage;
using Tarnivex::Localization::CodedText;
using Tarnivex::Localization::CurrentLanguage;
using Tarnivex::Server::ApiProblem;
using Tarnivex::Server::AppApiException;
using Tarnivex::Workspace::SupportPanelViewModel;

namespace {

// Expected wherever the cases below hold no sentence for the failure: an unlisted code, no code,
// an exception of another type or a null pointer.
const QString General = u"The server is temporarily unavailable. Try again in a moment."_qs;

// The status stays at 409 in each case, so a difference in the resulting text can come just from
// the code and the detail.
std::exception_ptr Problem(std::optional<QString> code, std::optional<QString> detail = std::nullopt)
{
    return std::make_exception_ptr(AppApiException(409, ApiProblem{std::move(code), std::move(detail), {}}));
}

// The language is set through a static call and outlives the test that applied it. Restoring it in
// a destructor also covers an early exit, so that later tests comparing English text still find
// English.
struct EnglishAfterwards {
    ~EnglishAfterwards() { CurrentLanguage::Apply(AppLanguage::English()); }
};

} // namespace

TEST(SupportPanelMessages, FailuresAreDescribedByTheServersCode)
{
    // The server's detail matters for two codes here. With agent_outdated a filled detail replaces
    // the built-in sentence and an empty one falls back to it; with elevation_refused an empty
    // detail gives the general text. Codes are compared with their case, so Not_Found is unknown
    // although not_found is listed. The text of a foreign exception, here "réseau", is not shown
    // to the user.
    struct Case {
        std::exception_ptr failure;
        QString text;
    };
    const Case cases[] = {
        {Problem(u"not_found"_qs), u"This support session has already ended."_qs},
        {Problem(u"agent_outdated"_qs, u""_qs), u"The customer's support program is too old to switch to "
                                                u"permanent access without starting over: end the "
                                                u"support session and start again with a new code."_qs},
        {Problem(u"agent_outdated"_qs, u"Version 2.1 trop ancienne"_qs), u"Version 2.1 trop ancienne"_qs},
        {Problem(u"elevation_refused"_qs, u"Refusé par la stratégie"_qs), u"Refusé par la stratégie"_qs},
        {Problem(u"elevation_refused"_qs, u""_qs), General},
        {Problem(u"control_not_granted"_qs), u"The customer must first accept remote control."_qs},
        {Problem(u"too_many_active_requests"_qs),
         u"You already have 5 codes in progress: cancel one or wait for it to expire."_qs},
        {Problem(u"Not_Found"_qs), General},
        {Problem(u"something_new"_qs), General},
        {Problem(std::nullopt), General},
        {std::make_exception_ptr(Tarnivex::Server::SessionEndedException()),
         u"Your session has ended (expiry, sign-out from the portal or account change). Sign in again."_qs},
        {std::make_exception_ptr(std::runtime_error("réseau")), General},
        {nullptr, General},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tarnivex::Workspace::DescribeFailure(c.failure), c.text);
}

TEST(SupportPanelMessages, RefusalsAndEndedNoticesNameTheirReason)
{
    EXPECT_EQ(Tarnivex::Workspace::RefusalText(std::nullopt), u"unknown reason"_qs);
    // A reason that is present but renders as empty text counts as no reason at all.
    EXPECT_EQ(Tarnivex::Workspace::RefusalText(CodedText(QString(), u""_qs)), u"unknown reason"_qs);
    EXPECT_EQ(Tarnivex::Workspace::RefusalText(CodedText(QString(), u"Écran verrouillé"_qs)),
              u"Écran verrouillé"_qs);

    // Declared before the item that receives it, so the clock is destroyed after the item.
    Kestova::Testing::ManualTimeSource time;
    const auto created = *Tarnivex::Contracts::DateTimeOffset::FromParts(2026, 3, 1, 10, 0, 0, 0, 0);
    const Tarnivex::Contracts::SupportRequestDto code(QUuid::createUuid(), u"12345678"_qs, u"waiting"_qs,
                                                      created, created, 600, std::nullopt, QString());
    Tarnivex::Workspace::SupportRequestItemViewModel item(
        code, std::make_unique<Tarnivex::Workspace::PlainSupportChat>(), time);
    // A waiting code that ends without a reason gives no notice at all, not one with an empty
    // reason. With a reason and no joined computer, the notice names the code in pairs, 12345678
    // becoming 12 34 56 78, and lowers the capital of "Expired".
    EXPECT_EQ(SupportPanelViewModel::EndedNotice(item, std::nullopt), std::nullopt);
    EXPECT_EQ(SupportPanelViewModel::EndedNotice(item, CodedText(QString(), u"Expired"_qs)),
              u"Support session on code 12 34 56 78 ended: expired."_qs);
}

TEST(SupportPanelMessages, AReasonInASentenceKeepsItsCapitalOnlyInGerman)
{
    EnglishAfterwards restore;
    // The French case starts with É, so lowering the first letter has to work beyond ASCII. The
    // empty text must come back empty, which means the first letter cannot be read before the
    // length is known.
    struct Case {
        const AppLanguage* language;
        QString text;
        QString inSentence;
    };
    const Case cases[] = {
        {&AppLanguage::English(), u"Ended by the customer"_qs, u"ended by the customer"_qs},
        {&AppLanguage::French(), u"Écran fermé par le client"_qs, u"écran fermé par le client"_qs},
        {&AppLanguage::Italian(), u"Chiuso dal cliente"_qs, u"chiuso dal cliente"_qs},
        {&AppLanguage::German(), u"Vom Kunden beendet"_qs, u"Vom Kunden beendet"_qs},
        {&AppLanguage::French(), u""_qs, u""_qs}};
    for (const auto& c : cases) {
        // InSentence takes the text alone and follows the current language, so the language has to
        // be applied before each call.
        CurrentLanguage::Apply(*c.language);
        EXPECT_EQ(SupportPanelViewModel::InSentence(c.text), c.inSentence) << c.language->Tag().toStdString();
    }
}

TEST(SupportPanelMessages, TheSupportPageIsTheServersHostWithoutHttpsOrDefaultPort)
{
    struct Case {
        QString server;
        QString page;
    };
    // The scheme is dropped for https but kept for http, and a port is kept unless it is the
    // default: 443 disappears, 8443 stays. The path and the user name are left out, and an IPv6
    // host keeps its brackets, without which its colons would run into the port.
    const Case cases[] = {{u"https://support.kestova.test/api/"_qs, u"support.kestova.test"_qs},
                          {u"https://support.kestova.test:443"_qs, u"support.kestova.test"_qs},
                          {u"https://support.kestova.test:8443/x"_qs, u"support.kestova.test:8443"_qs},
                          {u"http://127.0.0.1:5080/"_qs, u"http://127.0.0.1:5080"_qs},
                          {u"https://user@[::1]:9443"_qs, u"[::1]:9443"_qs}};
    for (const auto& c : cases)
        EXPECT_EQ(SupportPanelViewModel::SupportPageAddressOf(QUrl(c.server)), c.page)
            << c.server.toStdString();
    EXPECT_EQ(SupportPanelViewModel::EmptyHintValidity(), u"(valid for 10 minutes)."_qs);
}
