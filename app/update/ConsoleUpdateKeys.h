#pragma once
// The public release keys compiled into the console (resource "console-update-keys.txt").
#include <QList>
#include <QString>

namespace Tarnivex::App {

class ConsoleUpdateKeys {
public:
    // Reads the compiled-in key file; an absent resource gives no keys, which refuses every update.
    static QList<QString> Load();
    // The keys for the whole run, loaded on first use.
    static const QList<QString>& Trusted();
};

} // namespace Tarnivex::App
