// kestova-console-updater: swaps in a downloaded console package once the running console has exited,
// then optionally starts the new console. Started by the console's update layer from its private staging
// folder; it only ever renames the package it was given over the target it was given.
//
//   kestova-console-updater --wait-pid PID --package STAGED --target PACKAGE [--restart [--arg A]...]
//                           [--wait-seconds N]
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: kestova-console-updater --wait-pid PID --package FILE --target FILE "
                         "[--restart [--arg A]...] [--wait-seconds N]\n");
    return 2;
}

bool Alive(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

} // namespace

int main(int argc, char** argv)
{
    long pid = 0;
    long waitSeconds = 600;
    std::string package, target;
    bool restart = false;
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--wait-pid" && hasValue)
            pid = std::strtol(argv[++i], nullptr, 10);
        else if (option == "--package" && hasValue)
            package = argv[++i];
        else if (option == "--target" && hasValue)
            target = argv[++i];
        else if (option == "--wait-seconds" && hasValue)
            waitSeconds = std::strtol(argv[++i], nullptr, 10);
        else if (option == "--arg" && hasValue)
            arguments.emplace_back(argv[++i]);
        else if (option == "--restart")
            restart = true;
        else
            return Usage();
    }
    if (pid <= 0 || package.empty() || target.empty() || target[0] != '/' || package[0] != '/')
        return Usage();

    for (long waited = 0; Alive(pid_t(pid)); waited += 100) {
        if (waited >= waitSeconds * 1000) {
            std::fprintf(stderr,
                         "kestova-console-updater: la console ne s'est pas arrêtée, paquet non installé\n");
            return 1;
        }
        ::usleep(100 * 1000);
    }

    // Same folder family: the staging folder sits beside the target, so the rename is atomic.
    if (::chmod(package.c_str(), 0755) != 0 || ::rename(package.c_str(), target.c_str()) != 0) {
        std::fprintf(stderr, "kestova-console-updater: installation impossible : %s\n", std::strerror(errno));
        return 1;
    }
    if (!restart)
        return 0;

    std::vector<char*> command;
    command.push_back(target.data());
    for (std::string& argument : arguments)
        command.push_back(argument.data());
    command.push_back(nullptr);
    ::setsid();
    ::execv(target.c_str(), command.data());
    std::fprintf(stderr, "kestova-console-updater: redémarrage impossible : %s\n", std::strerror(errno));
    return 1;
}
