#pragma once

#include "FileControl.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QUuid>

namespace Tarnivex::Transport::Files {

// The frames of the "files" channel: 0x01 + compact JSON for a control, 0x02 + the 16 id bytes + content
// for data. Readers refuse bad input by returning false and never throw for it.
class FileTransferProtocol {
public:
    static constexpr char ControlTag = 0x01;
    static constexpr char DataTag = 0x02;
    static constexpr qsizetype DataHeaderLength = 17;
    static constexpr qsizetype MaxDataPayload = 16'384;
    static constexpr qsizetype MaxEntries = 2000;
    static constexpr qint64 SmallFileLimit = 4'294'967'296LL;   // 4 GiB
    static constexpr qint64 LargeFileLimit = 274'877'906'944LL; // 256 GiB
    // Capability bits of "caps".
    static constexpr qint32 ServesFolders = 1;
    static constexpr qint32 ResumesOffers = 2;
    static constexpr qint32 AcceptsLargeFiles = 4;
    // What this console announces in "hello", "offer" and "fetch".
    static constexpr qint32 ConsoleCapabilities = ResumesOffers | AcceptsLargeFiles;

    static QByteArray Format(const FileControl& control);
    static QByteArray FormatData(const QUuid& id, const char* payload, qsizetype count);
    // On success `payload` views the frame's bytes after the header.
    static bool TryParseData(QByteArrayView bytes, QUuid& id, QByteArrayView& payload);
    static bool TryParseControl(QByteArrayView bytes, FileControl& control);
    // Reads only the top-level "id" of a control frame, in one pass and without building anything: for a
    // frame that is dropped unparsed. The rest of the frame is not checked.
    static bool TryReadControlId(QByteArrayView bytes, QUuid& id);
    static qint64 MaxFileSizeFor(qint32 capabilities);

    // The 16 bytes of an id in its in-memory layout: the first three groups little-endian.
    static void WriteId(const QUuid& id, char* out);
    static QUuid ReadId(const char* in);
};

} // namespace Tarnivex::Transport::Files
