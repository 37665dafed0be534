#pragma once

// The agent double's local interface (GET /ice-servers, POST /screen, POST /file-link, DELETE /links/{id})
// on a thread of its own, for the server double's `--agent` origin: every offer gets a raw webrtcbin agent of
// its own (the binding tests' remote side), made with the given options.

#include "RawWebrtcAgent.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Kestova::Testing {

class RawAgentServer {
public:
    explicit RawAgentServer(RawAgentOptions options) : options_(std::move(options))
    {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 8) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~RawAgentServer()
    {
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        if (thread_.joinable())
            thread_.join();
    }
    QString Origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    // Offers are answered with this HTTP status and a problem body instead (0: answered).
    void RefuseOffers(int status) { refuse_.store(status); }
    // The ends of links are answered with this HTTP status instead (0: ended).
    void RefuseStops(int status) { refuseStops_.store(status); }
    // The remote side vanishes with its pipeline.
    void DropAll()
    {
        std::vector<std::shared_ptr<RawWebrtcAgent>> gone;
        {
            std::lock_guard lock(mutex_);
            gone.swap(agents_);
        }
    }
    std::size_t Count()
    {
        std::lock_guard lock(mutex_);
        return agents_.size();
    }
    std::shared_ptr<RawWebrtcAgent> Newest()
    {
        std::lock_guard lock(mutex_);
        return agents_.empty() ? nullptr : agents_.back();
    }
    // The link ids that DELETE /links/{id} ended, in order.
    std::vector<std::string> Deleted()
    {
        std::lock_guard lock(mutex_);
        return deleted_;
    }

private:
    void Serve()
    {
        for (;;) {
            const int s = accept(listener_, nullptr, nullptr);
            if (s < 0)
                return;
            std::string request;
            char buffer[65536];
            for (ssize_t n; (n = read(s, buffer, sizeof buffer)) > 0;) {
                request.append(buffer, std::size_t(n));
                const auto head = request.find("\r\n\r\n");
                const auto length = request.find("Content-Length: ");
                if (head != std::string::npos &&
                    (length == std::string::npos ||
                     request.size() >= head + 4 + std::stoul(request.substr(length + 16))))
                    break;
            }
            std::string status = "200 OK";
            std::string body = "{\"urls\":[]}";
            const bool offer =
                request.rfind("POST /file-link", 0) == 0 || request.rfind("POST /screen", 0) == 0;
            if (offer && refuse_.load() != 0) {
                status = std::to_string(refuse_.load()) + " Refused";
                body = R"({"code":"screen_unavailable","reason":"L'agent refuse l'affichage."})";
            } else if (offer) {
                const auto sdp = QJsonDocument::fromJson(
                                     QByteArray::fromStdString(request.substr(request.find("\r\n\r\n") + 4)))
                                     .object()
                                     .value(u"sdp")
                                     .toString();
                auto agent = std::make_shared<RawWebrtcAgent>(options_);
                const std::string answer = agent->Answer(sdp.toStdString());
                {
                    std::lock_guard lock(mutex_);
                    agents_.push_back(agent);
                }
                body = QJsonDocument(QJsonObject{{QStringLiteral("id"),
                                                  QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                                 {QStringLiteral("sdp"), QString::fromStdString(answer)}})
                           .toJson(QJsonDocument::Compact)
                           .toStdString();
            } else if (request.rfind("DELETE /links/", 0) == 0 && refuseStops_.load() != 0) {
                status = std::to_string(refuseStops_.load()) + " Refused";
                body = R"({"code":"agent_unavailable"})";
            } else if (request.rfind("DELETE /links/", 0) == 0) {
                std::lock_guard lock(mutex_);
                deleted_.push_back(request.substr(14, request.find(' ', 14) - 14));
                body = "{}";
            }
            const std::string reply =
                "HTTP/1.1 " + status +
                "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body;
            (void)!write(s, reply.data(), reply.size());
            close(s);
        }
    }

    const RawAgentOptions options_;
    std::atomic<int> refuse_{0};
    std::atomic<int> refuseStops_{0};
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<RawWebrtcAgent>> agents_;
    std::vector<std::string> deleted_;
};

} // namespace Kestova::Testing
