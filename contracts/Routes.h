/*
 * Declares stateless static functions that turn identifiers into path strings, grouped in structs
 * that serve only as name scopes. A caller picks the group, passes the identifiers and gets a path
 * without scheme or host, which it must join to a server address itself. Nothing here sends a
 * request or says which HTTP method a path expects.
 */
#pragma once

// Builders of the REST paths under "/api/app/v1/", one per resource family. Identifiers appear in their
// 36-character lower-case form, offsets in plain decimal digits; nothing needs escaping.

#include <QString>
#include <QUuid>

namespace Tarnivex::Contracts {

// Paths here hang from RequestPath, directly or through a parent such as ChatPath or
// ElevationPath. FormatCode is the exception: it formats text and builds no path.
struct SupportApi {
    static QString RequestPath(const QUuid& request);
    static QString ControlRequestPath(const QUuid& request);
    static QString IceServersPath(const QUuid& request);
    static QString ScreenPath(const QUuid& request);
    static QString FileLinkPath(const QUuid& request);
    static QString ChatPath(const QUuid& request);
    static QString ChatSyncPath(const QUuid& request);
    static QString ElevationPath(const QUuid& request);
    static QString ElevationKeyPath(const QUuid& request);
    static QString ElevationSecretPath(const QUuid& request);
    static QString FileTransfersPath(const QUuid& request);
    static QString FileOperationsPath(const QUuid& request);
    static QString RestartPath(const QUuid& request);
    static QString LockPath(const QUuid& request);
    static QString ComputerInfoPath(const QUuid& request);
    static QString SecureAttentionPath(const QUuid& request);
    static QString NotesPath(const QUuid& request);
    static QString TransferPath(const QUuid& request);
    static QString TransferAcceptPath(const QUuid& request);
    static QString TransferDeclinePath(const QUuid& request);
    static QString InvitationPath(const QUuid& request);
    static QString InvitationAcceptPath(const QUuid& request);
    static QString InvitationDeclinePath(const QUuid& request);
    static QString GuestPath(const QUuid& request);

    // "12345678" becomes "12 34 56 78"; any other value, null included, comes back unchanged.
    static QString FormatCode(const QString& code);
};

// Update and wake are segments below one device's path.
struct DevicesApi {
    static QString DevicePath(const QUuid& device);
    static QString UpdatePath(const QUuid& device);
    static QString WakePath(const QUuid& device);
};

// A device inside a tab is addressed by both identifiers, the tab's before the device's.
struct DeviceTabsApi {
    static QString TabPath(const QUuid& tab);
    static QString TabDevicePath(const QUuid& tab, const QUuid& device);
};

// Groups and devices are separate branches here, neither nested in the other.
struct DeviceAccessApi {
    static QString GroupPath(const QUuid& group);
    static QString DevicePath(const QUuid& device);
};

// These paths need the support request's identifier as well as the recording's, because recordings
// are nested under their request. ContentPath also carries the offset, as a query parameter.
struct RecordingApi {
    static QString RecordingsPath(const QUuid& request);
    static QString ContentPath(const QUuid& request, const QUuid& recording, qint64 offset);
    static QString CompletePath(const QUuid& request, const QUuid& recording);
};

} // namespace Tarnivex::Contracts
