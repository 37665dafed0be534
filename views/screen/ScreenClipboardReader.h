#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>
#include <stop_token>

namespace Tarnivex::Views {

// The local clipboard's file list: the local paths of its items (text/uri-list, or the desktop's copied-files
// type), and whether it may go to the customer's clipboard.
struct ClipboardFileCopy {
    QStringList Paths;
    bool Shareable = false;

    bool operator==(const ClipboardFileCopy&) const = default;
};

// What the local clipboard held at one read: its text (empty when it holds a file list, unless read for a
// paste), else its picture as PNG, else its file list.
struct LocalClipboardContent {
    QString Text;
    std::optional<QByteArray> Png;
    std::optional<ClipboardFileCopy> Files;
    // Why the clipboard could not be read (its owner did not answer in time, or sent too much); empty when
    // it was read.
    QString Failure;
};

// One look at the clipboard's formats, whoever owns it.
class ClipboardSource {
public:
    virtual ~ClipboardSource() = default;
    virtual bool Has(const QString& format) const = 0;
    // The clipboard's text, empty when it has none.
    virtual QString Text() = 0;
    virtual std::optional<QByteArray> Data(const QString& format) = 0;
    // The clipboard's picture in any other format than PNG, null when there is none or it is larger than
    // a clipboard image may be.
    virtual QImage Image() = 0;
};

// Reads the desktop clipboard without making the UI thread wait: a clipboard that another program owns is
// read on a worker thread over an X connection of its own, each read bounded by `AnswerLimit`, so that an
// owner that never answers costs nothing but the clipboard. One that the console owns itself (or any
// clipboard on a platform other than X11) is read from Qt's, which then answers without a round trip.
class ScreenClipboardReader {
public:
    enum class Part {
        // Text, else picture, else file list; a file list is never read as its paths' text.
        Everything,
        // The text alone, whatever else the clipboard holds (a paste as keystrokes).
        Text,
    };
    static constexpr std::chrono::milliseconds AnswerLimit{2'000};
    // A file list is shareable only within these.
    static constexpr int MaxFiles = 20;
    static constexpr qint64 MaxFilesBytes = 268'435'456;
    // Above this, one format of the clipboard is not read at all.
    static constexpr qint64 MaxFormatBytes = 67'108'864;

    // A stop ends a read that waits for the clipboard's owner (within a tenth of a second), with a failure.
    static QCoro::Task<LocalClipboardContent> ReadAsync(Part part, std::stop_token stop = {});

    // The content, read from a source in the order above; used by both paths and by tests.
    static LocalClipboardContent Read(ClipboardSource& source, Part part);
    // The file list of the given URLs (none when they hold no local path), and whether it may be shared.
    static std::optional<ClipboardFileCopy> FilesOf(const QList<QUrl>& urls);
    // The URLs of the desktop's copied-files form ("copy" or "cut", then one URL a line).
    static QList<QUrl> CopiedFilesUrls(const QByteArray& copied);
};

} // namespace Tarnivex::Views
