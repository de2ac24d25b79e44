// The program entry's reading of its arguments: the settings file of the first "-i" argument, and
// the program directory cut from the executable's path.
#include <ui/newprapp.h>

#include <appsvc/settings.h>

bool FindIniArgument(int argc, const char* const* argv, std::string& name) {
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (argument != nullptr && argument[0] == '-' && argument[1] == 'i') {
            name = argument + 2;
            return true;
        }
    }
    return false;
}

void ApplyIniArgument(int argc, const char* const* argv) {
    std::string name;
    if (FindIniArgument(argc, argv, name)) SetIniFileName(name.c_str());
}

std::string ProgramDirectoryOf(const char* path) {
    if (path == nullptr) return {};
    const std::string text(path);
    const std::size_t last = text.find_last_of("\\/:");
    return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

