/*
 * Serves plain HTTP/1.1 on a loopback socket: one thread accepts a connection, reads one request,
 * answers it and closes it before the next accept. An offer's SDP goes to a newly made remote
 * side, whose answer travels back in the reply, while the server keeps that side in a list it
 * shares with the test's thread under a mutex. LinkUnderTest points the services at this server,
 * subscribes to the link's events before starting it, and records them under a lock of its own.
 */
#pragma once
// The agent double's local interface in front of raw webrtcbin remote sides (the binding tests' raw agent),
// and a started file link against it with the events it raised: the file link tests' loopback stand-in for
// the end user's computer.

#include "AwaitTask.h"
#include "ManualTimeSource.h"
#include "RawWebrtcAgent.h"
#include "ServerDoubleFixture.h"

#include "session/FileLink.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Kestova::Testing::Session {

// What the remote side sends: voice on 112, with `camera` its camera on 103 too.
inline Rtc::RawAgentOptions EndUserSide(bool camera = false)
{
    Rtc::RawAgentOptions options;
    options.soundPayloadType = 112;
    if (camera)
        options.videoPayloadTypes = {103};
    options.echo = false;
    return options;
}

// The agent double's local interface (GET /ice-servers, POST /screen, POST /file-link, DELETE /links/{id}) on
// its own thread; every offer gets a raw agent of its own. With `unreachable` its answers carry no
// candidates, so the link never connects.
class RawAgentServer {
public:
    explicit RawAgentServer(Rtc::RawAgentOptions options = EndUserSide(), bool unreachable = false)
        : options_(std::move(options)), unreachable_(unreachable)
    {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        // sin_port is still zero, so the system picks a free port and getsockname reads it back
        // into the address. If one of the three calls fails, no thread starts and port_ stays 0.
        if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 8) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return;
        port_ = ntohs(a.sin_port);
        // Started in the body rather than the initializer list: Serve() uses mutex_, agents_ and
        // deleted_, which are declared after thread_ and would not be built yet.
        thread_ = std::thread([this] { Serve(); });
    }
    ~RawAgentServer()
    {
        // Makes the accept that Serve() waits in fail, which is how its loop returns. Closing the
        // descriptor alone need not wake it, and the join below would then hang.
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        if (thread_.joinable())
            thread_.join();
    }
    QString Origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    // The remote side vanishes with its pipeline.
    void DropAll()
    {
        // The list is emptied under the lock but the agents are released after it, so their
        // teardown does not hold up Count(), Newest() or the serving thread.
        std::vector<std::shared_ptr<Rtc::RawWebrtcAgent>> gone;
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
    // Null before the first answered offer and after DropAll(). The pointer shares ownership:
    // while a test holds it, DropAll() does not end that agent.
    std::shared_ptr<Rtc::RawWebrtcAgent> Newest()
    {
        std::lock_guard lock(mutex_);
        return agents_.empty() ? nullptr : agents_.back();
    }
    // Offers are answered with this HTTP status and a problem body instead (0: answered).
    void RefuseOffers(int status) { refuse_.store(status); }
    // The ends of links are answered with this HTTP status instead (0: ended).
    void RefuseStops(int status) { refuseStops_.store(status); }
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
            // A request may come in several reads. It is complete once the blank line is in and,
            // where a length is given, that many bytes after it: with the blank line at offset 120
            // and a length of 50, the loop stops at 174 bytes. It also ends when the client closes
            // its side.
            for (ssize_t n; (n = read(s, buffer, sizeof buffer)) > 0;) {
                request.append(buffer, std::size_t(n));
                const auto head = request.find("\r\n\r\n");
                const auto length = request.find("Content-Length: ");
                if (head != std::string::npos &&
                    (length == std::string::npos ||
                     request.size() >= head + 4 + std::stoul(request.substr(length + 16))))
                    break;
            }
            // Stands unless a branch below replaces it, so GET /ice-servers, like a request that
            // matches no branch, gets an empty server list.
            std::string body = "{\"urls\":[]}";
            std::string status = "200 OK";
            // rfind with position 0 can match only at the very start, so these are prefix tests.
            const bool offer =
                request.rfind("POST /file-link", 0) == 0 || request.rfind("POST /screen", 0) == 0;
            // A refused offer makes no agent, so Count() stays as it was.
            if (offer && refuse_.load() != 0) {
                status = std::to_string(refuse_.load()) + " Refused";
                body = R"({"code":"screen_unavailable","reason":"L'agent refuse l'affichage."})";
            } else if (offer) {
                const auto sdp = QJsonDocument::fromJson(
                                     QByteArray::fromStdString(request.substr(request.find("\r\n\r\n") + 4)))
                                     .object()
                                     .value(u"sdp")
                                     .toString();
                auto agent = std::make_shared<Rtc::RawWebrtcAgent>(options_);
                std::string answer = agent->Answer(sdp.toStdString());
                if (unreachable_)
                    answer = WithoutCandidates(answer);
                {
                    // The answer was made before taking the lock, so a slow negotiation does not
                    // block the test's calls. The agent is listed before the reply is written: a
                    // client that has its answer can count on Newest() finding its remote side.
                    std::lock_guard lock(mutex_);
                    agents_.push_back(agent);
                }
                body =
                    QJsonDocument(QJsonObject{{u"id"_qs, QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                              {u"sdp"_qs, QString::fromStdString(answer)}})
                        .toJson(QJsonDocument::Compact)
                        .toStdString();
            } else if (request.rfind("DELETE /links/", 0) == 0 && refuseStops_.load() != 0) {
                // A refused end is not recorded, so Deleted() lists only links that were really
                // ended.
                status = std::to_string(refuseStops_.load()) + " Refused";
                body = R"({"code":"agent_unavailable"})";
            } else if (request.rfind("DELETE /links/", 0) == 0) {
                std::lock_guard lock(mutex_);
                // "DELETE /links/" is 14 characters long and the id runs to the space before the
                // HTTP version: in "DELETE /links/ab12 HTTP/1.1" that space is at 18, which gives
                // 4 characters.
                deleted_.push_back(request.substr(14, request.find(' ', 14) - 14));
                body = "{}";
            }
            // "Connection: close" tells the client to open a new connection for its next request,
            // since the loop reads only one from each.
            const std::string reply =
                "HTTP/1.1 " + status +
                "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body;
            (void)!write(s, reply.data(), reply.size());
            close(s);
        }
    }

    static std::string WithoutCandidates(const std::string& sdp)
    {
        std::string kept;
        for (std::size_t at = 0; at < sdp.size();) {
            const auto end = sdp.find('\n', at);
            // The line keeps its line feed, so what is kept is byte for byte the original; a last
            // line without one is taken up to the end.
            const std::string line =
                sdp.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
            if (line.rfind("a=candidate:", 0) != 0)
                kept += line;
            at = end == std::string::npos ? sdp.size() : end + 1;
        }
        return kept;
    }

    Rtc::RawAgentOptions options_;
    bool unreachable_;
    std::atomic<int> refuse_{0};
    std::atomic<int> refuseStops_{0};
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    // This share keeps each remote side running after its reply is sent, until DropAll() or the
    // server's end.
    std::vector<std::shared_ptr<Rtc::RawWebrtcAgent>> agents_;
    std::vector<std::string> deleted_;
};

// A started file link against a raw remote side, with the events it raised.
struct LinkUnderTest {
    explicit LinkUnderTest(Rtc::RawAgentOptions options = EndUserSide(), bool unreachable = false,
                           Tarnivex::Session::VoiceLink::CameraParts camera = {})
        : remote(std::move(options), unreachable)
    {
        services.SignIn();
        services.server.State().AgentOrigin = remote.Origin();
        services.server.State().SupportRequests.append(
            QJsonObject{{u"id"_qs, request.toString(QUuid::WithoutBraces)}});
        link = std::make_shared<Tarnivex::Session::FileLink>(
            services.api, request, std::make_shared<Tarnivex::Transport::Files::PartialReceipts>(), time,
            Tarnivex::Session::VoiceCall::Streams::Default(), std::move(camera));
        subscriptions.push_back(
            link->Opened.Subscribe([this](Tarnivex::Session::FileLink&, const auto&) { Add("opened"); }));
        subscriptions.push_back(
            link->Closed.Subscribe([this](Tarnivex::Session::FileLink&, const auto&) { Add("closed"); }));
        subscriptions.push_back(
            link->VoiceOpened.Subscribe([this](Tarnivex::Session::FileLink&, const auto& v) {
                // Voice and event are stored under one hold of the lock, so a test that sees
                // "voice-opened" also gets the link from Voice(). Add() would lock the same
                // non-recursive mutex again, hence the direct append.
                std::lock_guard lock(mutex);
                voice = v;
                events.emplace_back("voice-opened");
            }));
        subscriptions.push_back(link->VoiceClosed.Subscribe(
            [this](Tarnivex::Session::FileLink&, const auto&) { Add("voice-closed"); }));
        link->Start();
    }
    // Waits for the link's disposal while the members its handlers write to still exist.
    ~LinkUnderTest() { Await(link->DisposeAsync()); }
    void Add(const char* what)
    {
        std::lock_guard lock(mutex);
        events.emplace_back(what);
    }
    std::vector<std::string> Events()
    {
        std::lock_guard lock(mutex);
        return events;
    }
    std::shared_ptr<Tarnivex::Session::VoiceLink> Voice()
    {
        std::lock_guard lock(mutex);
        return voice;
    }

    // Members are destroyed in reverse order, so the server, the services and the clock must stay
    // declared ahead of the link that uses them.
    RawAgentServer remote;
    Kestova::Testing::DoubleServices services{std::chrono::seconds(30)};
    QUuid request = QUuid::createUuid();
    ManualTimeSource time;
    std::shared_ptr<Tarnivex::Session::FileLink> link;
    std::mutex mutex;
    std::vector<std::string> events;
    std::shared_ptr<Tarnivex::Session::VoiceLink> voice;
    std::vector<Tarnivex::Core::Subscription> subscriptions;
};

} // namespace Kestova::Testing::Session
