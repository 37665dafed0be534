// The hub double on its own port, for trying a client by hand: it prints its address and, on each line of
// standard input, invokes "<target> <JSON arguments array>" on every connected client.
#include "TechnicianHubDouble.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Tarnivex::HubDouble::TechnicianHubDouble hub;
    const quint16 port = hub.Listen(argc > 1 ? static_cast<quint16>(QString(argv[1]).toUInt()) : 0);
    if (port == 0)
        return 1;
    std::printf("%s\n", hub.HubUrl().toString().toUtf8().constData());
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QTextStream in(stdin);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        const QString line = in.readLine();
        if (line.isNull()) {
            app.quit();
            return;
        }
        const qsizetype space = line.indexOf(u' ');
        const QString target = space < 0 ? line : line.left(space);
        const QByteArray arguments = space < 0 ? QByteArray("[]") : line.mid(space + 1).toUtf8();
        try {
            std::printf("%d\n", hub.Invoke(target, arguments));
        } catch (const std::exception&) {
            std::printf("arguments illisibles\n");
        }
        std::fflush(stdout);
    });
    return app.exec();
}
