#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace Tarnivex::AgentDouble {

// A control frame of the "files" channel: 0x01, then the control with "v": 1 as compact JSON.
QByteArray ControlFrame(QJsonObject control);

// The folder side of the "files" channel as a remote computer serves it, with this double's own code: the
// locations, folder listings and walks page by page, and the four operations (delete without the permanent
// flag moves the entry into a trash folder beside the served one). Everything stays inside `root`. The
// answer frame to a request, or none when the control is not one of these.
std::optional<QByteArray> AnswerFolderRequest(const QString& root, const QJsonObject& control);

} // namespace Tarnivex::AgentDouble
