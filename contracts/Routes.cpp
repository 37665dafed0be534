/*
 * Builds request paths by joining fixed text and identifiers, and formats eight-digit codes for
 * reading. Each resource has a base builder holding the literal prefix; the longer paths call it
 * and append their segment, some through an intermediate builder. Recording paths start from the
 * support request's path, so they follow it when it changes. The functions keep no state and check
 * no identifier, so the caller must pass the right one.
 */
#include "contracts/Routes.h"

namespace Tarnivex::Contracts {
namespace {

// WithoutBraces matters: the default form of toString wraps the identifier in braces, which do not
// belong in these paths. A null identifier is not refused; it gives a well-formed segment made of
// zeros and hyphens.
QString Id(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces);
}

} // namespace

QString SupportApi::RequestPath(const QUuid& request)
{
    return QStringLiteral("/api/app/v1/support-requests/") + Id(request);
}

// Every path below derives from its base builder, so moving a base moves everything under it.
QString SupportApi::ControlRequestPath(const QUuid& r)
{
    return RequestPath(r) + QStringLiteral("/control-request");
}
QString SupportApi::IceServersPath(const QUuid& r)
{
    return RequestPath(r) + QStringLiteral("/ice-servers");
}
QString SupportApi::ScreenPath(const QUuid& r)
{
    return RequestPath(r) + QStringLiteral("/screen");
}
QString SupportApi::FileLinkPath(const QUuid& r)
{
    return RequestPath(r) + QStringLiteral("/file-link");
}
QString SupportApi::ChatPath(const QUuid& r)
{
    return RequestPath(r) + QStringLiteral("/chat");
}
// Goes through ChatPath, not straight to RequestPath, so the result ends in "/chat/sync" and
// follows a change to either. The elevation, transfer and invitation sub-paths are layered the
// same way.
QString SupportApi::ChatSyncPath(const QUuid& r)
{
    return ChatPath(r) + QStringLiteral("/sync");
}
QString SupportApi::ElevationPath(const QUuid& r)
{
    return RequestPath(r) + QStringLiteral("/elevation");
}
QString SupportApi::ElevationKeyPath(const QUuid& r)
{
    return ElevationPath(r) + QStringLiteral("/key");
}
QString SupportApi::ElevationSecretPath(const QUuid& r)
{
    return ElevationPath(r) + QStringLiteral("/secret");
}
QString SupportApi::FileTransfersPath(const QUuid& r)
{
    return RequestPath(r) + QStringLiteral("/file-transfers");
}
QString SupportApi::FileOperationsPath(const QUuid& r)
{
    return RequestPath(r) + QStringLiteral("/file-operations");
}
QString SupportApi::RestartPath(const QUuid& r)
{
    return RequestPath(r) + QStringLiteral("/restart");
}
QString SupportApi::LockPath(const QUuid& r)
{
    return RequestPath(r) + QStringLiteral("/lock");
}
QString SupportApi::ComputerInfoPath(const QUuid& r)
{
    return RequestPath(r) + QStringLiteral("/computer-info");
}
QString SupportApi::SecureAttentionPath(const QUuid& r)
{
    return RequestPath(r) + QStringLiteral("/secure-attention");
}
QString SupportApi::NotesPath(const QUuid& r)
{
    return RequestPath(r) + QStringLiteral("/notes");
}
QString SupportApi::TransferPath(const QUuid& r)
{
    return RequestPath(r) + QStringLiteral("/transfer");
}
QString SupportApi::TransferAcceptPath(const QUuid& r)
{
    return TransferPath(r) + QStringLiteral("/accept");
}
QString SupportApi::TransferDeclinePath(const QUuid& r)
{
    return TransferPath(r) + QStringLiteral("/decline");
}
QString SupportApi::InvitationPath(const QUuid& r)
{
    return RequestPath(r) + QStringLiteral("/invitation");
}
QString SupportApi::InvitationAcceptPath(const QUuid& r)
{
    return InvitationPath(r) + QStringLiteral("/accept");
}
QString SupportApi::InvitationDeclinePath(const QUuid& r)
{
    return InvitationPath(r) + QStringLiteral("/decline");
}
QString SupportApi::GuestPath(const QUuid& r)
{
    return RequestPath(r) + QStringLiteral("/guest");
}

QString SupportApi::FormatCode(const QString& code)
{
    // A null or empty code has size 0 and leaves here. So does a code that is already spaced,
    // which has 11 characters, so formatting twice does no harm.
    if (code.size() != 8) {
        return code;
    }
    for (const QChar c : code) {
        // ASCII digits only: other scripts' digits stay as they came.
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return code;
        }
    }
    // Both checks have passed, so there are exactly eight ASCII digits: the cuts at 0, 2, 4 and 6
    // stay in range and cannot split a character.
    return code.mid(0, 2) + QLatin1Char(' ') + code.mid(2, 2) + QLatin1Char(' ') + code.mid(4, 2) +
           QLatin1Char(' ') + code.mid(6, 2);
}

QString DevicesApi::DevicePath(const QUuid& device)
{
    return QStringLiteral("/api/app/v1/devices/") + Id(device);
}

QString DevicesApi::UpdatePath(const QUuid& device)
{
    return DevicePath(device) + QStringLiteral("/update");
}
QString DevicesApi::WakePath(const QUuid& device)
{
    return DevicePath(device) + QStringLiteral("/wake");
}

QString DeviceTabsApi::TabPath(const QUuid& tab)
{
    return QStringLiteral("/api/app/v1/me/device-tabs/") + Id(tab);
}

// The tab comes first and the device second. Both are QUuid, so swapped arguments compile and name
// the wrong resources.
QString DeviceTabsApi::TabDevicePath(const QUuid& tab, const QUuid& device)
{
    return TabPath(tab) + QStringLiteral("/devices/") + Id(device);
}

QString DeviceAccessApi::GroupPath(const QUuid& group)
{
    return QStringLiteral("/api/app/v1/device-access/groups/") + Id(group);
}

// Not the same resource as DevicesApi::DevicePath, although the name and parameter match: this one
// lies under "device-access".
QString DeviceAccessApi::DevicePath(const QUuid& device)
{
    return QStringLiteral("/api/app/v1/device-access/devices/") + Id(device);
}

QString RecordingApi::RecordingsPath(const QUuid& request)
{
    return SupportApi::RequestPath(request) + QStringLiteral("/recordings");
}

// The result already ends in a query string, so no further segment can be appended to it;
// CompletePath therefore builds on RecordingsPath instead. The offset is written as given, with no
// range check: 4096 ends the path in "?offset=4096", and a negative number would keep its minus
// sign.
QString RecordingApi::ContentPath(const QUuid& request, const QUuid& recording, qint64 offset)
{
    return RecordingsPath(request) + QLatin1Char('/') + Id(recording) + QStringLiteral("/content?offset=") +
           QString::number(offset);
}

QString RecordingApi::CompletePath(const QUuid& request, const QUuid& recording)
{
    return RecordingsPath(request) + QLatin1Char('/') + Id(recording) + QStringLiteral("/complete");
}

} // namespace Tarnivex::Contracts
