#pragma once

namespace Tarnivex::App {

class SingleInstance;

// The process entry: single instance, texts and language, then the application until its last window
// closes.
class Program {
public:
    static int Main(int argc, char** argv);

    // The process's single-instance handle while the application runs; released before a restart.
    static SingleInstance* Instance();

    // Makes the application's cache folder (where Qt keeps what it compiles and caches) 0700 with its
    // missing parents, and tightens one that others may enter; a failure is traced, never thrown. Qt would
    // make it with the umask's mode.
    static void MakeCacheFolderPrivate();
};

} // namespace Tarnivex::App
