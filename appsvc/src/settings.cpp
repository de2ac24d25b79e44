// The settings file name, the ini getters over the private-profile stand-in and the program
// directory.
#include <appsvc/settings.h>

#include <profile/profile.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace {

constexpr std::size_t kIniNameLimit = 260;

std::mutex settingsMutex;
char iniFileName[kIniNameLimit + 1] = "rkv2.ini";
std::string programDirectory;  // empty: the executable's directory

int DiagnosticsInt(const char* key) {
    std::string name;
    {
        std::lock_guard<std::mutex> lock(settingsMutex);
        name = iniFileName;
    }
    return static_cast<int>(GetPrivateProfileInt("Diagnostics", key, 0, name.c_str()));
}

std::size_t ReadText(const char* section, const char* key, char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) return 0;
    std::string name;
    {
        std::lock_guard<std::mutex> lock(settingsMutex);
        name = iniFileName;
    }
    const auto limited = static_cast<uint32_t>(std::min<std::size_t>(size, UINT32_MAX));
    return GetPrivateProfileString(section, key, "", buffer, limited, name.c_str());
}

std::string WithTrailingSeparator(std::string path) {
    if (!path.empty() && path.back() != '/') path.push_back('/');
    return path;
}

}  // namespace

const char* IniFileName() {
    return iniFileName;
}

void SetIniFileName(const char* path) {
    if (path == nullptr || *path == '\0') return;
    std::lock_guard<std::mutex> lock(settingsMutex);
    std::strncpy(iniFileName, path, kIniNameLimit);
    iniFileName[kIniNameLimit] = '\0';
}

int IniDiagHorizontal() { return DiagnosticsInt("horizontal"); }
int IniDiagVertical() { return DiagnosticsInt("vertical"); }
int IniDiagEmission() { return DiagnosticsInt("emission"); }
int IniDiagSkipInputCheck() { return DiagnosticsInt("skipInputCheck"); }
int IniDiagParallel() { return DiagnosticsInt("parallel"); }

std::size_t IniExceptionsFile(char* buffer, std::size_t size) {
    return ReadText("Diagnostics", "ExceptionsFile", buffer, size);
}

std::size_t IniNMPlotExecutable(char* buffer, std::size_t size) {
    return ReadText("NMPLOT", "NMPlotExecutable", buffer, size);
}

std::string GetProgramDirectory() {
    {
        std::lock_guard<std::mutex> lock(settingsMutex);
        if (!programDirectory.empty()) return programDirectory;
    }
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return WithTrailingSeparator(executable.parent_path().string());
}

void SetProgramDirectory(const std::string& path) {
    std::lock_guard<std::mutex> lock(settingsMutex);
    programDirectory = WithTrailingSeparator(path);
}
