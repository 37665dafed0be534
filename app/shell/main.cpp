/*
 * Starts the trace's clock before anything else in `main`, then hands over to `Program::Main`,
 * whose result becomes the exit code.
 */
#include "app/shell/Program.h"
#include "app/shell/StartTrace.h"

#include <QtQml/qqmlextensionplugin.h>

// Static plugins have to be imported in the executable, or the linker may leave them out.
Q_IMPORT_QML_PLUGIN(Tarnivex_AppPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_LocalizationPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_ThemesPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_SignInPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_HomePlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_Workspace_ChatPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_Workspace_DevicesPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_Workspace_SupportPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_Workspace_TeamPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_ViewsPlugin)
Q_IMPORT_QML_PLUGIN(Tarnivex_FilesPlugin)

int main(int argc, char** argv)
{
    Tarnivex::App::StartTrace::Begin();
    return Tarnivex::App::Program::Main(argc, argv);
}
