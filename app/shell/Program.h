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
};

} // namespace Tarnivex::App
