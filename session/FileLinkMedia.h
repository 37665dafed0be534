#pragma once

#include <QString>

#include <cstdint>

namespace Tarnivex::Session {

// What a file-link offer asks for: the "files" channel always, voice and camera as far as the remote side
// takes them.
enum class FileLinkMedia : std::int32_t { VoiceAndCamera = 0, Voice = 1, FilesOnly = 2 };

// The member's name as the trace output writes it ("VoiceAndCamera", "Voice", "FilesOnly"); any other value
// as its number.
inline QString FileLinkMediaName(FileLinkMedia media)
{
    switch (media) {
    case FileLinkMedia::VoiceAndCamera:
        return QStringLiteral("VoiceAndCamera");
    case FileLinkMedia::Voice:
        return QStringLiteral("Voice");
    case FileLinkMedia::FilesOnly:
        return QStringLiteral("FilesOnly");
    }
    return QString::number(static_cast<std::int32_t>(media));
}

} // namespace Tarnivex::Session
