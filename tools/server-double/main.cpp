// kestova-server-double: the loopback double of the Kestova server, with sample data, for running the
// console locally. Prints its origin on the first line of standard output.
#include "ServerDouble.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <QByteArray>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"kestova-server-double"_qs);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Double local du serveur Kestova (127.0.0.1)."_qs);
    parser.addHelpOption();
    QCommandLineOption port(u"port"_qs, u"Port d'écoute (0 : un port libre)."_qs, u"port"_qs, u"0"_qs);
    QCommandLineOption empty(u"empty"_qs, u"Démarrer sans les données d'exemple."_qs);
    QCommandLineOption agent(u"agent"_qs, u"Adresse du double de l'agent (tools/agent-double)."_qs,
                             u"url"_qs);
    parser.addOption(port);
    parser.addOption(empty);
    parser.addOption(agent);
    parser.process(app);

    bool ok = false;
    const uint requested = parser.value(port).toUInt(&ok);
    if (!ok || requested > 65535) {
        std::fprintf(stderr, "Port invalide.\n");
        return 2;
    }
    using namespace Tarnivex::ServerDouble;
    ServerDouble server;
    if (!parser.isSet(empty))
        server.Seed();
    server.State().AgentOrigin = parser.value(agent);
    // The double's mailbox, for signing in with the e-mail second factor by hand: it lists the sign-in
    // e-mails "sent" (address, code, approval link), and an approval link approves its sign-in.
    server.Routes().Add("GET", u"/double/mail"_qs, [&server](const DoubleRequest&, const RouteArgs&) {
        QByteArray text = "Courriels de connexion du double :\n";
        for (auto it = server.State().EmailLinks.cbegin(); it != server.State().EmailLinks.cend(); ++it) {
            const Technician* technician = server.State().Find(it->Technician);
            if (!technician || it->State != EmailLink::Status::Pending)
                continue;
            text += technician->Email.toUtf8() + " : code " + it->Code.toUtf8() +
                    ", approuver : " + server.Origin().toUtf8() + "/double/mail/approve/" +
                    it.key().toUtf8() + "\n";
        }
        DoubleResponse answer;
        answer.Headers.emplaceBack("Content-Type", "text/plain; charset=utf-8");
        answer.Body = text;
        return answer;
    });
    server.Routes().Add("GET", u"/double/mail/approve/{}"_qs,
                        [&server](const DoubleRequest&, const RouteArgs& args) {
                            server.ApproveEmailLink(args.Params.value(0));
                            DoubleResponse answer;
                            answer.Headers.emplaceBack("Content-Type", "text/plain; charset=utf-8");
                            answer.Body = "Connexion approuvée.\n";
                            return answer;
                        });
    if (server.Listen(static_cast<quint16>(requested)) == 0) {
        std::fprintf(stderr, "Écoute impossible sur 127.0.0.1:%u.\n", requested);
        return 1;
    }
    std::printf("%s\n", qPrintable(server.Origin()));
    std::fflush(stdout);
    return app.exec();
}
