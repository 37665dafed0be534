// Support, chat, transfer and team records: computed members, hub number rules, nulls.

#include "contracts/AppJsonContext.h"
#include "contracts/ConnectivityContracts.h"
#include "contracts/SupportContracts.h"
#include "contracts/TransferTeamContracts.h"

#include <gtest/gtest.h>

using namespace Tarnivex::Contracts;

namespace {

// Only the user name varies between calls, so differences in IsUnattended or in the text come from
// it alone.
SupportAgentDto Agent(QString user)
{
    return SupportAgentDto(QStringLiteral("PC"), std::move(user), QStringLiteral("Windows"), QString(),
                           QString(), true, DateTimeOffset());
}

} // namespace

TEST(SupportRecords, RequestWithOnlyNullsWritesAll21Members)
{
    const SupportRequestDto request(QUuid(), QString(), QString(), DateTimeOffset(), DateTimeOffset(), 0,
                                    std::nullopt, QString());
    // The whole string is compared, which pins the member order and the rule that null members are
    // written, not left out. Default dates come out as year 1 with a zero offset.
    EXPECT_EQ(AppJsonContext::Write(request).toStdString(),
              R"({"id":"00000000-0000-0000-0000-000000000000","code":null,"status":null,)"
              R"("createdAt":"0001-01-01T00:00:00+00:00","expiresAt":"0001-01-01T00:00:00+00:00",)"
              R"("expiresInSeconds":0,"codeEnteredAt":null,"clientAddress":null,"agent":null,"control":null,)"
              R"("elevation":null,"elevationMode":null,"deviceId":null,"restarting":false,"endReason":null,)"
              R"("endReasonCode":null,"endReasonArgs":null,"notes":null,"guestName":null,"invitedBy":null,)"
              R"("leavingGuestName":null})");
    // Names match whatever their case, as "ID" and "Code" show, and the computed endText is
    // skipped on reading without an error. Members absent from the input keep their defaults, so
    // Restarting is false and Agent is empty.
    const auto read = AppJsonContext::Read<SupportRequestDto>(
        R"({"ID":"00000000-0000-0000-0000-000000000001","Code":"c","endText":"x"})");
    EXPECT_EQ(read->Id(), QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-000000000001")));
    EXPECT_EQ(read->Code(), QStringLiteral("c"));
    EXPECT_FALSE(read->Restarting());
    EXPECT_FALSE(read->Agent());
}

TEST(SupportRecords, HubPayloadsTakeNoNumbersFromStrings)
{
    // The same text goes through both option sets: the default ones turn "90" into 90, the hub
    // ones reject the quoted number.
    const char* json = R"({"expiresInSeconds":"90"})";
    EXPECT_EQ(AppJsonContext::Read<SupportRequestDto>(json)->ExpiresInSeconds(), 90);
    EXPECT_THROW(AppJsonContext::Read<SupportRequestDto>(json, AppJsonContext::HubPayloadOptions()),
                 JsonError);
    EXPECT_THROW(AppJsonContext::Read<SupportTransferOfferDto>(json, AppJsonContext::HubPayloadOptions()),
                 JsonError);
    // These rules hold under both option sets: an integer member refuses the fraction 90.5 and a
    // bool refuses null, while a bare 90 is read.
    for (const auto& options : {AppJsonContext::Options(), AppJsonContext::HubPayloadOptions()}) {
        EXPECT_THROW(AppJsonContext::Read<SupportRequestDto>(R"({"expiresInSeconds":90.5})", options),
                     JsonError);
        EXPECT_THROW(AppJsonContext::Read<SupportRequestDto>(R"({"restarting":null})", options), JsonError);
        EXPECT_EQ(AppJsonContext::Read<SupportRequestDto>(R"({"expiresInSeconds":90})", options)
                      ->ExpiresInSeconds(),
                  90);
    }
}

TEST(SupportRecords, UnattendedIsComputedFromTheUserNameOnly)
{
    // The match is exact: a missing accent, a lower-case first letter or a null name each give
    // false.
    EXPECT_TRUE(Agent(QStringLiteral("Accès permanent")).IsUnattended());
    for (const QString& other :
         {QStringLiteral("Acces permanent"), QStringLiteral("accès permanent"), QString()}) {
        EXPECT_FALSE(Agent(other).IsUnattended());
    }
    // The incoming isUnattended contradicts the name in both directions here, and the name wins
    // each time.
    const auto read =
        AppJsonContext::Read<SupportAgentDto>(R"({"windowsUser":"Accès permanent","isUnattended":false})");
    EXPECT_TRUE(read->IsUnattended());
    // Unlike the computed reasons tested below, this computed member is written, after the stored
    // ones.
    EXPECT_TRUE(AppJsonContext::Write(*read).endsWith(R"("anonymized":false,"isUnattended":true})"));
    EXPECT_FALSE(AppJsonContext::Read<SupportAgentDto>(R"({"windowsUser":"ben","isUnattended":true})")
                     ->IsUnattended());
    EXPECT_TRUE(Agent(QStringLiteral("x"))
                    .ToString()
                    .endsWith(QStringLiteral("Anonymized = False, IsUnattended = False }")));
}

TEST(SupportRecords, ComputedReasonsAreNeitherReadNorWrittenButShowInTheText)
{
    // The incoming refusalReason "x" is dropped; the text further down shows "No user" there,
    // taken from reason.
    const auto lock = AppJsonContext::Read<LockSessionResponse>(
        R"({"locked":false,"refusalReason":"x","reason":"No user"})");
    EXPECT_EQ(AppJsonContext::Write(*lock).toStdString(),
              R"({"locked":false,"reason":"No user","reasonCode":null,"reasonArgs":null})");
    // Null members print as nothing after the equals sign, and booleans as True or False.
    EXPECT_EQ(lock->ToString(),
              QStringLiteral("LockSessionResponse { Locked = False, Reason = No user, ReasonCode = , "
                             "ReasonArgs = , RefusalReason = No user }"));
    // The computed FailureReason is cut: 400 characters go in and 300 appear in the text. The
    // number given for failureReason causes no type error, because that member is not read.
    const auto answer = AppJsonContext::Read<SupportTransferAnswerDto>(
        QByteArray(R"({"reason":")") + QByteArray(400, 'x') + R"(","failureReason":1})");
    EXPECT_TRUE(answer->ToString().endsWith(QStringLiteral(", FailureReason = ") +
                                            QString(300, QLatin1Char('x')) + QStringLiteral(" }")));
    const auto request =
        AppJsonContext::Read<SupportRequestDto>(R"({"endReasonCode":"closed","endReasonArgs":[]})");
    // The two spaces before the brace are an empty EndText: the code "closed" without a reason
    // yields no text. The list of arguments prints as its type name, not its contents.
    EXPECT_TRUE(request->ToString().endsWith(QStringLiteral("LeavingGuestName = , EndText =  }")));
    EXPECT_TRUE(request->ToString().contains(QStringLiteral("EndReasonArgs = List<String>")));
}

TEST(SupportRecords, NullListsStayNullAndEmptyListsStayEmpty)
{
    // An empty list and a null pointer are distinct values and must stay so in JSON, as [] and
    // null.
    EXPECT_EQ(AppJsonContext::Write(ChatHistorySyncRequest(MakeList<std::optional<ChatMessageDto>>({})))
                  .toStdString(),
              R"({"messages":[]})");
    EXPECT_EQ(AppJsonContext::Write(ChatHistorySyncRequest(nullptr)).toStdString(), R"({"messages":null})");
    const auto accept = AppJsonContext::Read<SupportTransferAcceptResponse>(R"({"history":null})");
    EXPECT_EQ(accept->History(), nullptr);
    // Members missing from the input read as null and are written back as explicit nulls.
    const auto message = AppJsonContext::Read<ChatMessageDto>(R"({"text":"hi"})");
    EXPECT_TRUE(message->Seal().isNull());
    EXPECT_FALSE(message->TechnicianId());
    EXPECT_TRUE(AppJsonContext::Write(*message).endsWith(R"("seal":null,"technicianId":null})"));
    EXPECT_EQ(AppJsonContext::Write(FileOperationReport(QStringLiteral("delete"), QStringLiteral("/a")))
                  .toStdString(),
              R"({"kind":"delete","path":"/a","target":null})");
}

TEST(TeamRecords, AssistancesKeepNullApartFromZero)
{
    // A missing count must not turn into 0. The comparison below uses an optional holding 0, so an
    // empty result would fail it.
    const auto member = AppJsonContext::Read<TeamMemberDto>("{}");
    EXPECT_FALSE(member->Assistances());
    EXPECT_TRUE(AppJsonContext::Write(*member).contains(R"("assistances":null)"));
    EXPECT_EQ(AppJsonContext::Read<TeamMemberDto>(R"({"assistances":0})")->Assistances(),
              std::optional<int>(0));
    const auto team = AppJsonContext::Read<TeamDto>(R"({"OrganizationName":"R","members":[{"IsYou":true}]})");
    EXPECT_EQ(team->OrganizationName(), QStringLiteral("R"));
    // Members() is a pointer to a list of optionals, hence one dereference for the list and
    // another for the element.
    EXPECT_TRUE((*team->Members())[0]->IsYou());
    EXPECT_EQ(
        AppJsonContext::Write(TeamDto(QStringLiteral("R"), MakeList<std::optional<TeamMemberDto>>({}), false))
            .toStdString(),
        R"({"organizationName":"R","members":[],"showsAssistances":false})");
}
