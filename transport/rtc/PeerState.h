#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace Tarnivex::Transport {

// A peer's connection state: the engine's states 0 to 5 one to one; any other value reads as New.
enum class PeerState { New = 0, Connecting = 1, Connected = 2, Disconnected = 3, Failed = 4, Closed = 5 };

inline PeerState ToPeerState(int state)
{
    return state >= 0 && state <= 5 ? static_cast<PeerState>(state) : PeerState::New;
}

// One incoming data-channel message: the label of its channel and its bytes (a text message as the UTF-8
// bytes of its text, without the NUL).
struct DataChannelMessage {
    QString Label;
    QByteArray Data;

    // The label as text, the data by identity of the array.
    bool operator==(const DataChannelMessage& other) const
    {
        return Label == other.Label && Data.constData() == other.Data.constData() &&
               Data.size() == other.Data.size();
    }
    QString ToString() const
    {
        return QStringLiteral("DataChannelMessage { Label = %1, Data = %2 octets }")
            .arg(Label)
            .arg(Data.size());
    }
};

// One received access unit (H.264 with start codes) or Opus frame, its RTP timestamp and its screen (0 for
// sound and for the file link's frames).
struct ReceivedFrame {
    QByteArray Data;
    std::uint32_t RtpTimestamp = 0;
    int Screen = 0;
    // A video unit that holds an IDR slice: marked once where it is rebuilt, read instead of scanning again.
    bool Key = false;

    bool operator==(const ReceivedFrame& other) const
    {
        return Data.constData() == other.Data.constData() && Data.size() == other.Data.size() &&
               RtpTimestamp == other.RtpTimestamp && Screen == other.Screen && Key == other.Key;
    }
    QString ToString() const
    {
        return QStringLiteral("ReceivedFrame { Data = %1 octets, RtpTimestamp = %2, Screen = %3, Key = %4 }")
            .arg(Data.size())
            .arg(RtpTimestamp)
            .arg(Screen)
            .arg(Key ? QStringLiteral("true") : QStringLiteral("false"));
    }
};

} // namespace Tarnivex::Transport
