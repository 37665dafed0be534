/*
 * Binds the library once per object and keeps the answer.
 */
#include "server/securitykeys/Fido2Library.h"

#include <QDebug>
#include <QString>

#include <exception>

namespace Tarnivex::Server {

bool Fido2Library::Probe()
{
    // A throw that left call_once would keep the flag unset, so the next caller would bind again.
    std::call_once(probed_, [this] {
        try {
            Initialise();
            available_ = true;
        } catch (const std::exception& error) {
            qWarning().noquote() << QStringLiteral("Clés de sécurité indisponibles (libfido2 absente) : ") +
                                        QString::fromUtf8(error.what());
        }
    });
    return available_;
}

} // namespace Tarnivex::Server
