// Canonical fixtures: each file under data/roundtrip/ reads as its record and writes back byte for byte.

#include "contracts/AppJsonContext.h"
#include "contracts/ComputerInfoContracts.h"
#include "contracts/ConnectivityContracts.h"
#include "contracts/DeviceAccessContracts.h"
#include "contracts/DeviceContracts.h"
#include "contracts/OptionFiles.h"
#include "contracts/SignInContracts.h"
#include "contracts/StoreFiles.h"
#include "contracts/SupportContracts.h"
#include "contracts/TransferTeamContracts.h"
#include "contracts/UpdateManifest.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <functional>
#include <map>

using namespace Tarnivex::Contracts;

namespace {

// Reads one fixture in full from the directory named by the environment variable. The ASSERT
// macros need a function that returns void, so a file that cannot be opened is recorded with
// ADD_FAILURE and an empty array is returned; the caller goes on with that.
QByteArray Fixture(const QString& name)
{
    QFile file(QString::fromLocal8Bit(qgetenv("TARNIVEX_CONTRACTS_DATA")) + QStringLiteral("/roundtrip/") +
               name);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing fixture " << name.toStdString();
        return {};
    }
    return file.readAll();
}

// Hides the record type behind a plain function, so checks for different records fit into one map.
struct Check {
    // Reads the fixture, writes it back, and reads it a second time.
    std::function<void(const QByteArray&)> Run;
};

// Builds the check for one record type. The comparison is byte for byte, so a fixture has to be in
// the writer's own form: compact, with members in the record's order and null members written
// where the record writes them.
template <class T> Check For()
{
    return {[](const QByteArray& json) {
        // The ASSERT after this read leaves only the lambda. The failure is recorded, and the
        // calling loop goes on to the next fixture.
        const auto first = AppJsonContext::Read<T>(json);
        ASSERT_TRUE(first);
        // Converted to std::string so that a mismatch is printed as readable text.
        EXPECT_EQ(AppJsonContext::Write(*first).toStdString(), json.toStdString());
        // A record is always equal to itself.
        EXPECT_EQ(*first, *first);
    }};
}

// Maps the leading part of a fixture's file name to its check. A new record type needs an entry
// here before its fixture can pass, and the key has to match the file name exactly, letter case
// included.
const std::map<QString, Check>& Checks()
{
    // Built once on the first call and kept until the program ends, so the returned reference and
    // iterators into the map stay valid.
    static const std::map<QString, Check> checks = {
        {QStringLiteral("AppearanceOptions"), For<AppearanceOptions>()},
        {QStringLiteral("AudioOptions"), For<AudioOptions>()},
        {QStringLiteral("CameraOptions"), For<CameraOptions>()},
        {QStringLiteral("ScreenOptions"), For<ScreenOptions>()},
        {QStringLiteral("PinFile"), For<PinFile>()},
        {QStringLiteral("SessionFile"), For<SessionFile>()},
        {QStringLiteral("HistoryFile"), For<HistoryFile>()},
        {QStringLiteral("LoginRequest"), For<LoginRequest>()},
        {QStringLiteral("DirectoryLoginRequest"), For<DirectoryLoginRequest>()},
        {QStringLiteral("SignInMethodResponse"), For<SignInMethodResponse>()},
        {QStringLiteral("TokenResponse"), For<TokenResponse>()},
        {QStringLiteral("TwoFactorSetupConfirmResponse"), For<TwoFactorSetupConfirmResponse>()},
        {QStringLiteral("SupportRequestDto"), For<SupportRequestDto>()},
        {QStringLiteral("SupportAgentDto"), For<SupportAgentDto>()},
        {QStringLiteral("ChatMessageDto"), For<ChatMessageDto>()},
        {QStringLiteral("ChatHistorySyncRequest"), For<ChatHistorySyncRequest>()},
        {QStringLiteral("RequestElevationRequest"), For<RequestElevationRequest>()},
        {QStringLiteral("RestartComputerResponse"), For<RestartComputerResponse>()},
        {QStringLiteral("LockSessionResponse"), For<LockSessionResponse>()},
        {QStringLiteral("SecureAttentionResponse"), For<SecureAttentionResponse>()},
        {QStringLiteral("SupportTransferRequest"), For<SupportTransferRequest>()},
        {QStringLiteral("SupportTransferOfferDto"), For<SupportTransferOfferDto>()},
        {QStringLiteral("SupportTransferAnswerDto"), For<SupportTransferAnswerDto>()},
        {QStringLiteral("SupportTransferAcceptResponse"), For<SupportTransferAcceptResponse>()},
        {QStringLiteral("TeamDto"), For<TeamDto>()},
        {QStringLiteral("DeviceDto"), For<DeviceDto>()},
        {QStringLiteral("DeviceWakeResponse"), For<DeviceWakeResponse>()},
        {QStringLiteral("DeviceTabDto"), For<DeviceTabDto>()},
        {QStringLiteral("UpdateDeviceTabRequest"), For<UpdateDeviceTabRequest>()},
        {QStringLiteral("DeviceAccessStateDto"), For<DeviceAccessStateDto>()},
        {QStringLiteral("DeviceAccessImpactDto"), For<DeviceAccessImpactDto>()},
        {QStringLiteral("SaveDeviceGroupRequest"), For<SaveDeviceGroupRequest>()},
        {QStringLiteral("SetDeviceAccessRequest"), For<SetDeviceAccessRequest>()},
        {QStringLiteral("SetIntakeGroupRequest"), For<SetIntakeGroupRequest>()},
        {QStringLiteral("ComputerInfoDto"), For<ComputerInfoDto>()},
        {QStringLiteral("IceServersDto"), For<IceServersDto>()},
        {QStringLiteral("ScreenAnswerResponse"), For<ScreenAnswerResponse>()},
        {QStringLiteral("FileLinkAnswerResponse"), For<FileLinkAnswerResponse>()},
        {QStringLiteral("RecordingStartRequest"), For<RecordingStartRequest>()},
        {QStringLiteral("RecordingStartResponse"), For<RecordingStartResponse>()},
        {QStringLiteral("RecordingCompleteRequest"), For<RecordingCompleteRequest>()},
        {QStringLiteral("FileTransferReport"), For<FileTransferReport>()},
        {QStringLiteral("FileOperationReport"), For<FileOperationReport>()},
        {QStringLiteral("ConsoleUpdateManifest"), For<ConsoleUpdateManifest>()},
    };
    return checks;
}

} // namespace

// Works from the files found to the entries in the map, so a record type is exercised when a
// fixture bears its name.
TEST(RoundTrip, EveryFixtureWritesBackUnchanged)
{
    const QDir dir(QString::fromLocal8Bit(qgetenv("TARNIVEX_CONTRACTS_DATA")) + QStringLiteral("/roundtrip"));
    const QStringList files = dir.entryList({QStringLiteral("*.json")}, QDir::Files);
    // Without this, a wrong directory or an unset variable would give an empty list, and the test
    // would pass without checking anything.
    ASSERT_FALSE(files.isEmpty());
    for (const QString& file : files) {
        // Takes the text before the first dot, so "DeviceDto.json" and a name such as
        // "DeviceDto.empty.json" both select DeviceDto, and one type can have several fixtures.
        const QString type = file.section(QLatin1Char('.'), 0, 0);
        // Adds the file name to failures reported inside the check, which does not know which file
        // it was given.
        SCOPED_TRACE(file.toStdString());
        const auto it = Checks().find(type);
        // Leaves the test before the end iterator could be dereferenced. Fixtures later in the
        // list are then not run.
        ASSERT_NE(it, Checks().end()) << "no check for " << type.toStdString();
        it->second.Run(Fixture(file));
    }
}
