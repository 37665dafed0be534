#pragma once

#include <QByteArray>
#include <QList>

namespace Tarnivex::App {

// How the console's windows are drawn. Qt Quick draws through OpenGL by default; on a display without a
// graphics processor (a virtual or remote X server) that OpenGL is Mesa's CPU rasterizer, which compiles
// its shaders with LLVM at start and keeps about 70 MiB of driver mapped, to draw what Qt Quick's own
// CPU renderer draws faster and in a fraction of the memory. So the console picks that renderer there.
class MainWindowRenderer {
public:
    enum class Choice {
        Toolkit,  // the toolkit's default (OpenGL), or what the environment asks Qt for
        Software, // Qt Quick's CPU renderer
    };

    // `userChoice`: the environment already names a renderer for Qt. `forcedSoftwareGl`: Mesa is told to
    // render on the CPU. `x11`: the platform is X11, whose server has the extensions `extensions` among
    // those that offer direct rendering on a graphics processor.
    static Choice Choose(bool userChoice, bool forcedSoftwareGl, bool x11,
                         const QList<QByteArray>& extensions);

    // Reads the environment and asks the X server, then sets Qt Quick's renderer for every window to come.
    // Called once the application object exists and before the first window is created.
    static Choice Apply();
};

} // namespace Tarnivex::App
