// The simulated remote computer: answers the console's screen and file-link offers with webrtcbin, plays a
// synthetic desktop and a tone, speaks the agent's side of the channel messages with its own small code,
// and records what it received for tests.
#pragma once

#include "FileExchange.h"
#include "RtcSupport.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Tarnivex::AgentDouble {

enum class LinkKind { Screen, FileLink };

struct ReceivedMessage {
    QString Channel;
    bool Binary = false;
    QByteArray Data;
    qint64 Size = 0; // the message's length; a file's data frame keeps only its header in Data
};

class Session;

class Agent {
public:
    // solid: each screen one plain colour (SolidColour) instead of the moving test pattern.
    explicit Agent(QList<QSize> screens, int fps = 15, bool solid = false);
    ~Agent();

    // Answers an offer; none (with the reason in error) when the offer cannot be answered.
    std::optional<QString> Answer(LinkKind kind, const QString& offer, QString& id, QString& error);
    bool Stop(const QString& id);

    // Scripting.
    bool RefuseFileLink = false;
    bool StopScreen(const QString& id, int screen);
    // The next `count` key-frame requests for that screen are dropped before its encoder.
    bool IgnoreKeyFrameRequests(const QString& id, int screen, int count);
    bool Send(const QString& id, const QString& channel, const QByteArray& bytes);
    QJsonObject Report();
    const QList<QSize>& Screens() const { return screens_; }
    const QStringList& Offers() const { return offers_; }
    // The folder the file links serve (none: they serve no folders and greet without that capability).
    void SetFilesRoot(QString root) { filesRoot_ = std::move(root); }
    const QString& FilesRoot() const { return filesRoot_; }
    // Uploads whose link was cut, for the same offer on a later link.
    KeptUploads& Kept() { return kept_; }
    // What the screen layout announces beyond the screens: "guide" (the guide pointer) and "annot"
    // (annotations drawn by the technician), none by default.
    void SetOffers(QStringList offers) { offers_ = std::move(offers); }
    int Fps() const { return fps_; }
    // Display modes each screen offers besides its own size; with any, the layout announces resolution
    // changes and the screen links answer them (the picture keeps its size).
    void SetModes(QList<QSize> modes) { modes_ = std::move(modes); }
    const QList<QSize>& Modes() const { return modes_; }
    bool Solid() const { return solid_; }
    // The plain colour of a screen (0xAARRGGBB): red, green, blue, yellow.
    static unsigned SolidColour(int screen);

private:
    QList<QSize> screens_;
    int fps_;
    QString filesRoot_;
    KeptUploads kept_;
    QList<QSize> modes_;
    QStringList offers_;
    bool solid_;
    mutable std::mutex lock_;
    std::map<QString, std::unique_ptr<Session>> sessions_;
};

} // namespace Tarnivex::AgentDouble
