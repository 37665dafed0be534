#include "server/hub/HubEventStream.h"

namespace Tarnivex::Server::Hub {

bool HubEventStream::Feed(QByteArrayView bytes, const std::function<void(QByteArray)>& deliver)
{
    pending_.append(bytes);
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = pending_.indexOf('\n', start);
        if (end < 0)
            break;
        QByteArray line = pending_.mid(start, end - start);
        start = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty()) {
            if (!event_.isEmpty()) {
                // Lines of one event are joined by line feeds; the last one has none.
                event_.chop(1);
                deliver(std::exchange(event_, {}));
            }
            continue;
        }
        if (line.startsWith(':'))
            continue; // a comment, sent to keep proxies from closing an idle stream
        if (line.startsWith("data:")) {
            QByteArray value = line.mid(5);
            if (value.startsWith(' '))
                value.remove(0, 1);
            event_ += value;
            event_ += '\n';
        }
    }
    pending_.remove(0, start);
    return pending_.size() + event_.size() <= limit_;
}

} // namespace Tarnivex::Server::Hub
