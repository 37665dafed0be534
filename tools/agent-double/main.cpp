// kestova-agent-double: the simulated remote computer (README.md). Prints its address on the first line
// of standard output.
#include "Agent.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace Tarnivex::AgentDouble;

namespace {

QHttpServerResponse Json(const QJsonObject& o,
                         QHttpServerResponse::StatusCode status = QHttpServerResponse::StatusCode::Ok)
{
    return QHttpServerResponse(o, status);
}

// Error answers share one shape: a code for programs to compare and a detail text that may be
// empty.
QHttpServerResponse Problem(QHttpServerResponse::StatusCode status, const QString& code,
                            const QString& detail = {})
{
    return Json({{u"code"_qs, code}, {u"detail"_qs, detail}}, status);
}

// A body that is not a JSON object gives an empty one, so the handlers see missing fields and fall
// back to their defaults instead of failing here.
QJsonObject Body(const QHttpServerRequest& r)
{
    return QJsonDocument::fromJson(r.body()).object();
}

} // namespace

// Checks the options, starts GStreamer, sets up the agent, registers the HTTP routes and then
// listens. Bad options return 2 and a port that cannot be opened returns 1. The order matters:
// GStreamer is initialised before the agent is built, and the address is printed once the port is
// open, so whoever reads it can connect.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"kestova-agent-double"_qs);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Simulated remote computer for the Kestova console (127.0.0.1)."_qs);
    parser.addHelpOption();
    QCommandLineOption port(u"port"_qs, u"Port of the local interface (0: a free port)."_qs, u"port"_qs,
                            u"0"_qs);
    QCommandLineOption screens(u"screens"_qs, u"Screen sizes, e.g. 1280x720,1024x768 (1 to 4)."_qs,
                               u"sizes"_qs, u"1280x720"_qs);
    QCommandLineOption fps(u"fps"_qs, u"Pictures a second of every screen and the camera (1 to 60)."_qs,
                           u"n"_qs, u"15"_qs);
    QCommandLineOption solid(u"solid"_qs, u"Each screen one plain colour: red, green, blue, yellow."_qs);
    parser.addOption(fps);
    QCommandLineOption filesRoot(
        u"files-root"_qs,
        u"Folder the file links serve to the console's file commander (none: no folders)."_qs, u"folder"_qs);
    parser.addOption(filesRoot);
    QCommandLineOption offers(
        u"offers"_qs,
        u"What the screen layout offers besides the screens: guide, annot (comma-separated)."_qs, u"list"_qs);
    parser.addOption(offers);
    parser.addOption(solid);
    QCommandLineOption modes(u"modes"_qs, u"Display modes each screen offers, e.g. 1280x720,800x600."_qs,
                             u"sizes"_qs);
    parser.addOption(modes);
    parser.addOption(port);
    parser.addOption(screens);
    // Ends the process itself for --help or an unknown option, so the code below sees parsed
    // options.
    parser.process(app);

    QList<QSize> sizes;
    for (const QString& s : parser.value(screens).split(u',')) {
        const QStringList wh = s.split(u'x');
        const int w = wh.value(0).toInt();
        const int h = wh.value(1).toInt();
        // A missing or unreadable number becomes 0 and fails the lower limit. 1280x720 passes;
        // 1280, 1280x720x2 and 1281x720 do not, the last because both sides must be even.
        if (wh.size() != 2 || w < 16 || h < 16 || w > 4096 || h > 4096 || w % 2 || h % 2) {
            std::fprintf(stderr, "Invalid screen size: %s\n", qPrintable(s));
            return 2;
        }
        sizes.append(QSize(w, h));
    }
    if (sizes.isEmpty() || sizes.size() > 4) {
        std::fprintf(stderr, "Give 1 to 4 screens.\n");
        return 2;
    }

    // A registry of its own: the plugin path above the system's must not rewrite the user's registry.
    const char* given = std::getenv("GST_REGISTRY");
    // A registry named in the environment wins; an empty variable counts as not set.
    const std::string registry = given && *given ? std::string(given) : RegistryFile();
    const std::string plugin = InitGstreamer(registry);
    // Compares the start of the plugin's file path with the console's folder. An empty result,
    // when no sctp plugin was found, warns as well. The program goes on either way, since smaller
    // messages do not need the rebuilt plugin.
    if (plugin.rfind(ConsolePluginDir, 0) != 0)
        std::fprintf(stderr,
                     "Warning: the sctp plugin of %s is not installed (scripts/install-deps.sh); "
                     "messages over 64 KiB will arrive cut.\n",
                     ConsolePluginDir);

    const int rate = parser.value(fps).toInt();
    // Text that is not a number reads as 0 and is refused here too.
    if (rate < 1 || rate > 60) {
        std::fprintf(stderr, "Give 1 to 60 pictures a second.\n");
        return 2;
    }
    Agent agent(sizes, rate, parser.isSet(solid));
    if (parser.isSet(offers)) {
        // Empty parts are skipped, so "guide,,annot" gives two offers.
        const QStringList list = parser.value(offers).split(u',', Qt::SkipEmptyParts);
        for (const QString& offer : list) {
            if (offer != u"guide" && offer != u"annot") {
                std::fprintf(stderr, "Unknown offer %s: give guide or annot.\n", qPrintable(offer));
                return 2;
            }
        }
        agent.SetOffers(list);
    }
    QList<QSize> offered;
    for (const QString& s : parser.value(modes).split(u',', Qt::SkipEmptyParts)) {
        const QStringList wh = s.split(u'x');
        const int w = wh.value(0).toInt();
        const int h = wh.value(1).toInt();
        // Looser than the screen sizes above: a mode may go up to 8192 a side and may be odd.
        if (wh.size() != 2 || w < 16 || h < 16 || w > 8192 || h > 8192) {
            std::fprintf(stderr, "Invalid display mode: %s\n", qPrintable(s));
            return 2;
        }
        offered.append(QSize(w, h));
    }
    // Without the option the split gives nothing and an empty list is set.
    agent.SetModes(offered);
    // A relative folder is resolved against the working directory at start. Without the option no
    // root is set.
    if (parser.isSet(filesRoot))
        agent.SetFilesRoot(QDir(parser.value(filesRoot)).absolutePath());
    // Declared after the agent, so it is destroyed first; its handlers hold references to the
    // agent.
    QHttpServer server;
    using Method = QHttpServerRequest::Method;
    using Status = QHttpServerResponse::StatusCode;
    // Shared by both link routes, which each keep a copy of it. The copies refer to the same
    // agent.
    auto answer = [&agent](LinkKind kind, const QHttpServerRequest& r) {
        const QString offer = Body(r).value(u"sdp").toString();
        // A body that does not parse, a missing "sdp" and one that is not a string all arrive here
        // as an empty string.
        if (offer.isEmpty())
            return Problem(Status::BadRequest, u"validation_failed"_qs);
        // Tested before the offer reaches the agent, so a scripted refusal starts no link. Screen
        // links are not affected.
        if (kind == LinkKind::FileLink && agent.RefuseFileLink)
            return Problem(Status::Conflict, u"screen_unavailable"_qs);
        QString id;
        QString error;
        // Fills id and error by reference: the id is sent with the answer, the error becomes the
        // detail of the refusal.
        const auto sdp = agent.Answer(kind, offer, id, error);
        if (!sdp)
            return Problem(Status::BadRequest, u"offer_refused"_qs, error);
        return Json({{u"id"_qs, id}, {u"sdp"_qs, *sdp}});
    };
    server.route(u"/screen"_qs, Method::Post,
                 [answer](const QHttpServerRequest& r) { return answer(LinkKind::Screen, r); });
    server.route(u"/file-link"_qs, Method::Post,
                 [answer](const QHttpServerRequest& r) { return answer(LinkKind::FileLink, r); });
    // The <arg> part of the address arrives as the id.
    server.route(u"/links/<arg>"_qs, Method::Delete, [&agent](const QString& id) {
        return agent.Stop(id) ? Json({}) : Problem(Status::NotFound, u"not_found"_qs);
    });
    server.route(u"/ice-servers"_qs, Method::Get, [] { return Json({{u"urls"_qs, QJsonArray()}}); });
    server.route(u"/script/refuse-file-link"_qs, Method::Post, [&agent](const QHttpServerRequest& r) {
        // A missing "refuse" counts as true, so an empty body turns refusal on and {"refuse":
        // false} turns it off again.
        agent.RefuseFileLink = Body(r).value(u"refuse"_qs).toBool(true);
        return Json({});
    });
    server.route(u"/script/stop-screen"_qs, Method::Post, [&agent](const QHttpServerRequest& r) {
        const QJsonObject b = Body(r);
        // A missing or non-numeric screen is passed on as -1, which keeps it apart from screen 0.
        return agent.StopScreen(b.value(u"link"_qs).toString(), b.value(u"screen"_qs).toInt(-1))
                   ? Json({})
                   : Problem(Status::NotFound, u"not_found"_qs);
    });
    server.route(u"/script/ignore-key-frames"_qs, Method::Post, [&agent](const QHttpServerRequest& r) {
        const QJsonObject b = Body(r);
        // Screen and count both become -1 when the body leaves them out.
        return agent.IgnoreKeyFrameRequests(b.value(u"link"_qs).toString(), b.value(u"screen"_qs).toInt(-1),
                                            b.value(u"count"_qs).toInt(-1))
                   ? Json({})
                   : Problem(Status::NotFound, u"not_found"_qs);
    });
    server.route(u"/script/send"_qs, Method::Post, [&agent](const QHttpServerRequest& r) {
        const QJsonObject b = Body(r);
        // Base64 carries bytes that JSON text cannot. When both keys are present "base64" wins;
        // with neither, the bytes are empty.
        const QByteArray bytes = b.contains(u"base64"_qs)
                                     ? QByteArray::fromBase64(b.value(u"base64"_qs).toString().toLatin1())
                                     : b.value(u"text"_qs).toString().toUtf8();
        return agent.Send(b.value(u"link"_qs).toString(), b.value(u"channel"_qs).toString(), bytes)
                   ? Json({})
                   : Problem(Status::NotFound, u"not_found"_qs);
    });
    server.route(u"/script/received"_qs, Method::Get, [&agent] { return Json(agent.Report()); });
    server.route(u"/script/kill"_qs, Method::Post, [] {
        // The remote computer vanishes: no goodbye on any link.
        QTimer::singleShot(50, [] { _exit(9); });
        return Json({});
    });

    const quint16 requested = quint16(parser.value(port).toUInt());
    // Port 0 lets the system choose; the return value is the port really opened, or 0 on failure.
    // Binding to LocalHost keeps the interface off the network.
    const quint16 listening = server.listen(QHostAddress::LocalHost, requested);
    if (listening == 0) {
        std::fprintf(stderr, "Cannot listen on 127.0.0.1:%u.\n", requested);
        return 1;
    }
    std::printf("http://127.0.0.1:%u\n", listening);
    // Standard output is buffered when it goes to a pipe, and exec does not return while the
    // program serves, so without the flush a parent process could wait for the address in vain.
    std::fflush(stdout);
    return app.exec();
}
