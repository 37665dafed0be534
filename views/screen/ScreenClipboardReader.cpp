/*
 * Reads the desktop clipboard into one content value: text, a PNG or a file list. ReadAsync picks
 * the source: Qt's clipboard is read within the call, another X program's on a pool thread that
 * settles a promise. Both go through Read, which asks the source for one form after another and
 * stops at the first it can use. The X source talks to the owner while it is being constructed, so
 * its failure is checked before reading. Its first failure sticks and makes later requests come
 * back empty, so a silent owner costs one deadline, not one per format.
 */
#include "views/screen/ScreenClipboardReader.h"

#include "core/AsyncPromise.h"
#include "core/ErrorSink.h"
#include "protocols/ClipboardProtocol.h"

#include <QBuffer>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QThreadPool>

#include <xcb/xcb.h>

#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace Tarnivex::Views {

namespace {

using Clock = std::chrono::steady_clock;

const QString CopiedFilesType = QStringLiteral("x-special/gnome-copied-files");
const QString UriListType = QStringLiteral("text/uri-list");
const QString PngType = QStringLiteral("image/png");

// Trimming takes off the CR of CRLF line ends, and a line that starts with # is a comment in this
// format. A comment line, one address and the final line end split into three parts and give one
// URL.
QList<QUrl> UriListUrls(const QByteArray& list)
{
    QList<QUrl> urls;
    for (const QByteArray& raw : list.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (!line.isEmpty() && !line.startsWith('#'))
            urls.append(QUrl::fromEncoded(line));
    }
    return urls;
}

QImage DecodeBounded(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size comes without decoding the pixels, so a picture over the limit is turned away
    // before that cost. One whose size cannot be told is turned away too. The product is 64-bit
    // because 65536 x 65536 = 4294967296 does not fit in an int.
    const QSize size = reader.size();
    if (!size.isValid() ||
        qint64(size.width()) * size.height() > qint64(Contracts::Screen::ClipboardImageProtocol::MaxPixels))
        return QImage();
    return reader.read();
}

// The console's own clipboard, or any clipboard where Qt's is the only way: Qt answers in-process.
class QtSource final : public ClipboardSource {
public:
    // Keeps a reference only, so the mime data must outlive this source; ReadAsync makes, uses and
    // drops it without suspending.
    explicit QtSource(const QMimeData& data) : data_(data) {}
    bool Has(const QString& format) const override
    {
        if (format == UriListType)
            return data_.hasUrls();
        return data_.hasFormat(format);
    }
    QString Text() override { return data_.text(); }
    std::optional<QByteArray> Data(const QString& format) override
    {
        // Qt hands out parsed URLs, so the list is written back as text and Read can parse both
        // sources the same way.
        if (format == UriListType) {
            QByteArray list;
            for (const QUrl& url : data_.urls())
                list += url.toEncoded() + "\r\n";
            return list;
        }
        return data_.data(format);
    }
    QImage Image() override
    {
        if (!data_.hasImage())
            return QImage();
        QImage image = qvariant_cast<QImage>(data_.imageData());
        if (qint64(image.width()) * image.height() >
            qint64(Contracts::Screen::ClipboardImageProtocol::MaxPixels))
            return QImage();
        return image;
    }

private:
    const QMimeData& data_;
};

// The X clipboard ("CLIPBOARD" selection) read over a connection of this reader's own, on the thread that
// makes it. Every answer of the owner is awaited until one deadline for the whole read.
class XSource final : public ClipboardSource {
public:
    // An early return still leaves a finished object, so the destructor runs and frees the
    // connection, which xcb_connect returns even when it failed. A clipboard without an owner is
    // not a failure: targets_ stays empty and Read finds nothing.
    XSource(Clock::time_point deadline, std::stop_token stop) : deadline_(deadline), stop_(std::move(stop))
    {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_)) {
            Fail(QStringLiteral("connexion au serveur X impossible"));
            return;
        }
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
        if (!screen) {
            Fail(QStringLiteral("aucun écran X"));
            return;
        }
        window_ = xcb_generate_id(connection_);
        // The pieces of a long transfer show up as property changes on this window; without this
        // mask WaitFor would never see them.
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, XCB_CW_EVENT_MASK, &events);
        clipboard_ = Atom("CLIPBOARD");
        property_ = Atom("KESTOVA_CLIPBOARD");
        incr_ = Atom("INCR");
        if (!clipboard_ || !property_ || !incr_) {
            Fail(QStringLiteral("atomes X indisponibles"));
            return;
        }
        std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
            xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, clipboard_),
                                          nullptr),
            &std::free);
        if (!owner || owner->owner == XCB_NONE)
            return; // an empty clipboard
        ReadTargets();
    }
    ~XSource() override
    {
        if (window_)
            xcb_destroy_window(connection_, window_);
        xcb_disconnect(connection_);
    }
    XSource(const XSource&) = delete;
    XSource& operator=(const XSource&) = delete;

    const QString& Failure() const { return failure_; }

    bool Has(const QString& format) const override { return targets_.contains(format); }
    // The forms read as UTF-8 come first, and STRING, which is Latin-1 by convention, is the last
    // resort. A form that is offered but cannot be fetched gives way to the next, while one
    // fetched empty ends the search.
    QString Text() override
    {
        for (const char* name : {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain"})
            if (Has(QLatin1String(name)))
                if (auto bytes = Data(QLatin1String(name)))
                    return QString::fromUtf8(*bytes);
        if (Has(QStringLiteral("STRING")))
            if (auto bytes = Data(QStringLiteral("STRING")))
                return QString::fromLatin1(*bytes);
        return QString();
    }
    std::optional<QByteArray> Data(const QString& format) override
    {
        if (!failure_.isEmpty() || !Has(format))
            return std::nullopt;
        const xcb_atom_t target = Atom(format.toUtf8().constData());
        return target ? Convert(target) : std::nullopt;
    }
    QImage Image() override
    {
        // Tried in the owner's order until one decodes. PNG is passed over because Read asks for
        // it beforehand.
        for (const QString& format : targets_) {
            if (!format.startsWith(u"image/") || format == PngType)
                continue;
            if (auto bytes = Data(format)) {
                QImage image = DecodeBounded(*bytes);
                if (!image.isNull())
                    return image;
            }
        }
        return QImage();
    }

private:
    void Fail(const QString& why)
    {
        if (failure_.isEmpty())
            failure_ = why;
    }

    xcb_atom_t Atom(const char* name)
    {
        const auto cookie = xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(qstrlen(name)), name);
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection_, cookie, nullptr), &std::free);
        return reply ? reply->atom : XCB_NONE;
    }

    void ReadTargets()
    {
        const auto bytes = Convert(Atom("TARGETS"));
        if (!bytes)
            return;
        // A list of atoms; a hostile or broken owner's length is bounded by the read itself.
        const qsizetype count = std::min<qsizetype>(bytes->size() / qsizetype(sizeof(xcb_atom_t)), 512);
        // The names are all requested before the first reply is read, so the list costs about one
        // round trip to the server, not one per atom. A 40-byte answer makes ten requests.
        std::vector<xcb_get_atom_name_cookie_t> cookies;
        cookies.reserve(std::size_t(count));
        for (qsizetype i = 0; i < count; ++i) {
            xcb_atom_t atom = XCB_NONE;
            std::memcpy(&atom, bytes->constData() + i * qsizetype(sizeof(atom)), sizeof(atom));
            cookies.push_back(xcb_get_atom_name(connection_, atom));
        }
        for (const auto& cookie : cookies) {
            std::unique_ptr<xcb_get_atom_name_reply_t, decltype(&std::free)> reply(
                xcb_get_atom_name_reply(connection_, cookie, nullptr), &std::free);
            if (reply)
                targets_.append(QString::fromUtf8(xcb_get_atom_name_name(reply.get()),
                                                  xcb_get_atom_name_name_length(reply.get())));
        }
    }

    // The next event that `match` takes, until the deadline; null when none came in time.
    template <typename Match> std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> WaitFor(Match match)
    {
        // Events already received are looked at first: xcb may have queued them while it waited
        // for a reply, and the socket would then stay silent. An answer that has arrived therefore
        // still counts after the deadline. Events that `match` refuses are dropped.
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event, &std::free);
                if (match(*event))
                    return owned;
            }
            if (xcb_connection_has_error(connection_)) {
                Fail(QStringLiteral("connexion au serveur X perdue"));
                break;
            }
            if (stop_.stop_requested()) {
                Fail(QStringLiteral("lecture arrêtée"));
                break;
            }
            // Rounded up, so 0.4 ms left waits up to 1 ms and does not count as expired.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now());
            if (left.count() <= 0) {
                Fail(QStringLiteral("le propriétaire du presse-papiers ne répond pas"));
                break;
            }
            // Waits at most 100 ms at a time, because a stop request does not wake poll.
            pollfd descriptor{xcb_get_file_descriptor(connection_), POLLIN, 0};
            ::poll(&descriptor, 1, int(std::min<std::chrono::milliseconds::rep>(left.count(), 100)));
        }
        return {nullptr, &std::free};
    }

    // The property's whole value, deleted once read; none past the size limit.
    std::optional<QByteArray> TakeProperty(xcb_atom_t* type)
    {
        QByteArray value;
        std::uint32_t offset = 0;
        for (;;) {
            // Length and offset count 4-byte units: one request brings up to 4194304 bytes, after
            // which the offset is 1048576. Parts before the last are full, so dividing by 4 loses
            // nothing.
            const auto cookie = xcb_get_property(connection_, 0, window_, property_,
                                                 XCB_GET_PROPERTY_TYPE_ANY, offset, 1'048'576);
            std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
                xcb_get_property_reply(connection_, cookie, nullptr), &std::free);
            if (!reply) {
                xcb_delete_property(connection_, window_, property_);
                return std::nullopt;
            }
            if (type)
                *type = reply->type;
            const int length = xcb_get_property_value_length(reply.get());
            if (value.size() + length > ScreenClipboardReader::MaxFormatBytes) {
                xcb_delete_property(connection_, window_, property_);
                Fail(QStringLiteral("contenu trop grand"));
                return std::nullopt;
            }
            value.append(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
            if (reply->bytes_after == 0 || length == 0)
                break;
            offset += std::uint32_t(length / 4);
        }
        // In a transfer by pieces the deletion tells the owner to send the next one, so it is
        // flushed at once; left in xcb's buffer, both sides would wait for each other.
        xcb_delete_property(connection_, window_, property_);
        xcb_flush(connection_);
        return value;
    }

    // Asks the owner to put one form into property_ on this window, then waits for its notice.
    // Conversions run one at a time, as they share that property.
    std::optional<QByteArray> Convert(xcb_atom_t target)
    {
        if (!failure_.isEmpty() || !target)
            return std::nullopt;
        xcb_convert_selection(connection_, window_, clipboard_, target, property_, XCB_CURRENT_TIME);
        xcb_flush(connection_);
        const auto notified = WaitFor([&](const xcb_generic_event_t& event) {
            // The top bit marks an event sent by another client, as the owner's notice is, so it
            // is masked off before comparing.
            if ((event.response_type & 0x7F) != XCB_SELECTION_NOTIFY)
                return false;
            const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
            return notify.requestor == window_ && notify.selection == clipboard_;
        });
        if (!notified)
            return std::nullopt;
        if (reinterpret_cast<const xcb_selection_notify_event_t&>(*notified).property == XCB_NONE)
            return std::nullopt; // the owner has no such form
        xcb_atom_t type = XCB_NONE;
        std::optional<QByteArray> value = TakeProperty(&type);
        // With the INCR type the value is only a size hint, not content; TakeProperty has just
        // deleted it, which starts the transfer.
        if (!value || type != incr_)
            return value;
        // Given in pieces: each new value of the property is the next one, an empty one the end.
        QByteArray whole;
        for (;;) {
            // The property change that brought the size hint came before the owner's notice and
            // was dropped by that wait, so it is not taken for a piece. Only new values count,
            // since our own deletions raise property events too.
            const auto changed = WaitFor([&](const xcb_generic_event_t& event) {
                if ((event.response_type & 0x7F) != XCB_PROPERTY_NOTIFY)
                    return false;
                const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
                return notify.window == window_ && notify.atom == property_ &&
                       notify.state == XCB_PROPERTY_NEW_VALUE;
            });
            if (!changed)
                return std::nullopt;
            const std::optional<QByteArray> piece = TakeProperty(nullptr);
            if (!piece)
                return std::nullopt;
            if (piece->isEmpty())
                return whole;
            if (whole.size() + piece->size() > ScreenClipboardReader::MaxFormatBytes) {
                Fail(QStringLiteral("contenu trop grand"));
                return std::nullopt;
            }
            whole += *piece;
        }
    }

    const Clock::time_point deadline_;
    const std::stop_token stop_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = XCB_NONE;
    xcb_atom_t clipboard_ = XCB_NONE;
    xcb_atom_t property_ = XCB_NONE;
    xcb_atom_t incr_ = XCB_NONE;
    QStringList targets_;
    QString failure_;
};

// Turns an ordinary exception into a Failure text, so the caller still gets a result; running out
// of memory goes on as an exception.
LocalClipboardContent Guarded(const std::function<LocalClipboardContent()>& read)
{
    try {
        return read();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        LocalClipboardContent failed;
        failed.Failure = Core::MessageOf(error);
        return failed;
    }
}

} // namespace

QList<QUrl> ScreenClipboardReader::CopiedFilesUrls(const QByteArray& copied)
{
    QList<QUrl> urls;
    const QList<QByteArray> lines = copied.split('\n');
    // Starts at 1 to pass over the verb: "copy" and two address lines give two URLs, and empty
    // input, which splits into one empty line, gives none.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (!line.isEmpty())
            urls.append(QUrl::fromEncoded(line));
    }
    return urls;
}

// Paths are gathered even when the list may not be shared: 21 local files give 21 paths and
// Shareable false, with no file looked at. Once `shareable` is false it stays so, because the
// check that could set it is skipped.
std::optional<ClipboardFileCopy> ScreenClipboardReader::FilesOf(const QList<QUrl>& urls)
{
    ClipboardFileCopy copy;
    bool shareable = !urls.isEmpty() && urls.size() <= MaxFiles;
    qint64 total = 0;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) {
            shareable = false;
            continue;
        }
        const QString path = url.toLocalFile();
        copy.Paths.append(path);
        if (!shareable)
            continue;
        const QFileInfo info(path);
        // Files of 200000000 and 100000000 bytes pass the limit of 268435456 at the second one; a
        // folder or a missing file ends sharing as well.
        total += info.size();
        shareable = info.isFile() && total <= MaxFilesBytes;
    }
    if (copy.Paths.isEmpty())
        return std::nullopt;
    copy.Shareable = shareable;
    return copy;
}

LocalClipboardContent ScreenClipboardReader::Read(ClipboardSource& source, Part part)
{
    LocalClipboardContent content;
    const bool uriList = source.Has(UriListType);
    const bool copiedFiles = source.Has(CopiedFilesType);
    // A copy of files also offers their paths as text, and they are to go as files.
    if (part == Part::Text || (!uriList && !copiedFiles))
        content.Text = source.Text();
    // Any text found is final. With a file list it was left unread above, so the search goes on to
    // the picture.
    if (part == Part::Text || !content.Text.isEmpty())
        return content;
    // A PNG as such is taken as it is (the exchange refuses one too large); any other picture is encoded
    // only when its size is one a clipboard image may have.
    if (source.Has(PngType)) {
        if (std::optional<QByteArray> png = source.Data(PngType); png && !png->isEmpty()) {
            content.Png = std::move(png);
            return content;
        }
    }
    if (const QImage image = source.Image(); !image.isNull()) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (image.save(&buffer, "PNG")) {
            content.Png = std::move(png);
            return content;
        }
    }
    // Reached only without a usable picture. The desktop's own form is used just when no URI list
    // is offered, not when reading that list fails.
    if (uriList) {
        if (const auto list = source.Data(UriListType))
            content.Files = FilesOf(UriListUrls(*list));
    } else if (copiedFiles) {
        if (const auto copied = source.Data(CopiedFilesType))
            content.Files = FilesOf(ScreenClipboardReader::CopiedFilesUrls(*copied));
    }
    return content;
}

QCoro::Task<LocalClipboardContent> ScreenClipboardReader::ReadAsync(Part part, std::stop_token stop)
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        co_return LocalClipboardContent{};
    if (QGuiApplication::platformName() != u"xcb" || clipboard->ownsClipboard()) {
        co_return Guarded([&] {
            const QMimeData* data = clipboard->mimeData();
            if (!data)
                return LocalClipboardContent{};
            QtSource source(*data);
            return Read(source, part);
        });
    }
    const Core::AsyncPromise<LocalClipboardContent> promise;
    // Set before the job is queued, so time spent waiting for a free pool thread counts against
    // the limit.
    const Clock::time_point deadline = Clock::now() + AnswerLimit;
    QThreadPool::globalInstance()->start([promise, part, deadline, stop = std::move(stop)] {
        try {
            promise.SetValue(Guarded([&] {
                XSource source(deadline, stop);
                LocalClipboardContent content =
                    source.Failure().isEmpty() ? Read(source, part) : LocalClipboardContent{};
                // When this is set the rest is empty: Read returns at the first form it gets, and
                // after a failure it gets none.
                content.Failure = source.Failure();
                return content;
            }));
        } catch (...) {
            // What Guarded lets through, such as bad_alloc, is handed to the awaiting coroutine;
            // leaving the pool job, it would end the process.
            promise.SetError(std::current_exception());
        }
    });
    co_return co_await promise.WaitAsync();
}

} // namespace Tarnivex::Views
