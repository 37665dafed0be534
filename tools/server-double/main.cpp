// kestova-server-double: the loopback double of the Kestova server, with sample data, for running the
// console locally. Prints its origin on the first line of standard output.
#include "ServerDouble.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTimer>
#include <QUuid>

#include <QByteArray>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"kestova-server-double"_qs);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Loopback double of the Kestova server (127.0.0.1)."_qs);
    parser.addHelpOption();
    QCommandLineOption port(u"port"_qs, u"Port to listen on (0: any free port)."_qs, u"port"_qs, u"0"_qs);
    QCommandLineOption empty(u"empty"_qs, u"Start without the sample data."_qs);
    QCommandLineOption agent(u"agent"_qs, u"Address of the agent double (tools/agent-double)."_qs, u"url"_qs);
    QCommandLineOption stateFile(u"state"_qs,
                                 u"Keep the signed-in sessions in this file between runs, so that a console "
                                 u"that stays signed in resumes its session on the next run."_qs,
                                 u"file"_qs);
    parser.addOption(port);
    parser.addOption(empty);
    parser.addOption(agent);
    parser.addOption(stateFile);
    parser.process(app);

    bool ok = false;
    const uint requested = parser.value(port).toUInt(&ok);
    if (!ok || requested > 65535) {
        std::fprintf(stderr, "Invalid port.\n");
        return 2;
    }
    using namespace Tarnivex::ServerDouble;
    ServerDouble server;
    if (!parser.isSet(empty)) {
        server.Seed();
        server.SeedDemo();
        // One code waiting for a customer, and every code created later "entered by a customer" a few
        // seconds after: the request joined by the agent double, control granted, pushed through the hub.
        const QDateTime now = server.Now();
        server.State().SupportRequests.append(
            QJsonObject{{u"id"_qs, QUuid::createUuid().toString(QUuid::WithoutBraces)},
                        {u"code"_qs, u"48213907"_qs},
                        {u"status"_qs, u"waiting"_qs},
                        {u"createdAt"_qs, now.toString(Qt::ISODate)},
                        {u"expiresAt"_qs, now.addSecs(600).toString(Qt::ISODate)},
                        {u"expiresInSeconds"_qs, 600},
                        {u"codeEnteredAt"_qs, QJsonValue()},
                        {u"agent"_qs, QJsonValue()},
                        {u"restarting"_qs, false}});
        // The waiting code is Claire's, as a code is its creator's.
        const QJsonObject& waiting = server.State().SupportRequests.last();
        if (const Technician* claire = server.State().FindByEmail(u"claire@kestova.test"_qs))
            server.State().RequestOwners.insert(QUuid::fromString(waiting.value(u"id"_qs).toString()),
                                                claire->Id);
        server.State().CustomerEntersCodeAfterMs = 4000;
    }
    server.State().AgentOrigin = parser.value(agent);
    // The double's mailbox, for signing in with the e-mail second factor by hand: it lists the sign-in
    // e-mails "sent" (address, code, approval link), and an approval link approves its sign-in.
    server.Routes().Add("GET", u"/double/mail"_qs, [&server](const DoubleRequest&, const RouteArgs&) {
        QByteArray text = "Sign-in e-mails of the double:\n";
        for (auto it = server.State().EmailLinks.cbegin(); it != server.State().EmailLinks.cend(); ++it) {
            const Technician* technician = server.State().Find(it->Technician);
            if (!technician || it->State != EmailLink::Status::Pending)
                continue;
            text += technician->Email.toUtf8() + ": code " + it->Code.toUtf8() +
                    ", approve: " + server.Origin().toUtf8() + "/double/mail/approve/" + it.key().toUtf8() +
                    "\n";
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
                            answer.Body = "Sign-in approved.\n";
                            return answer;
                        });
    // The sessions outlive the double: each refresh token with its technician's e-mail (the sample
    // accounts get new identifiers on every start).
    const QString statePath = parser.value(stateFile);
    auto sessions = [&server] {
        QJsonObject tokens;
        for (auto it = server.State().RefreshTokens.cbegin(); it != server.State().RefreshTokens.cend(); ++it)
            if (const Technician* technician = server.State().Find(it.value()))
                tokens.insert(it.key(), technician->Email);
        return QJsonDocument(QJsonObject{{u"refreshTokens"_qs, tokens}}).toJson(QJsonDocument::Compact);
    };
    QByteArray saved;
    if (!statePath.isEmpty()) {
        QFile file(statePath);
        if (file.open(QIODevice::ReadOnly)) {
            const QJsonObject tokens =
                QJsonDocument::fromJson(file.readAll()).object().value(u"refreshTokens"_qs).toObject();
            for (auto it = tokens.begin(); it != tokens.end(); ++it)
                if (const Technician* technician = server.State().FindByEmail(it.value().toString()))
                    server.State().RefreshTokens.insert(it.key(), technician->Id);
        }
        saved = sessions();
    }
    auto save = [&] {
        const QByteArray now = sessions();
        if (statePath.isEmpty() || now == saved)
            return;
        QSaveFile file(statePath);
        if (file.open(QIODevice::WriteOnly) && file.write(now) == now.size() && file.commit())
            saved = now;
    };
    QTimer saving;
    QObject::connect(&saving, &QTimer::timeout, save);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, save);
    if (!statePath.isEmpty())
        saving.start(500);

    if (server.Listen(static_cast<quint16>(requested)) == 0) {
        std::fprintf(stderr, "Cannot listen on 127.0.0.1:%u.\n", requested);
        return 1;
    }
    std::printf("%s\n", qPrintable(server.Origin()));
    std::fflush(stdout);
    return app.exec();
}
