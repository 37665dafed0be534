/*
 * Starts the program, with the statically linked QML plugin imported for it.
 */
#include "app/Program.h"

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Tarnivex_AppPlugin)

int main(int argc, char** argv)
{
    return Tarnivex::App::Program::Main(argc, argv);
}
