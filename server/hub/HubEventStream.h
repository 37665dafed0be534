#pragma once

#include <QByteArray>

#include <functional>

namespace Tarnivex::Server::Hub {

// The reader of a "text/event-stream" body: the data lines of each event, joined by line feeds.
class HubEventStream {
public:
    explicit HubEventStream(qsizetype limit) : limit_(limit) {}

    // Feeds bytes of the stream; the data of each complete event goes to `deliver`. False when an
    // incomplete event grew past the limit (the stream cannot go on).
    bool Feed(QByteArrayView bytes, const std::function<void(QByteArray)>& deliver);

private:
    qsizetype limit_;
    QByteArray pending_;
    QByteArray event_;
};

} // namespace Tarnivex::Server::Hub
