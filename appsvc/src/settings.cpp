// The settings file name, the ini getters over the private-profile stand-in and the program
// directory.
#include <appsvc/settings.h>

#include <profile/profile.h>
#include <tg/tg_ini.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace {

constexpr std::size_t kIniNameLimit = 260;

// Guards the file name and the program directory.
std::mutex settingsMutex;
char iniFileName[kIniNameLimit + 1] = "rkv2.ini";
std::string programDirectory;  // empty: the executable's directory

// Buffer of the switch texts ("DiskSpaceCheck", "InitialWinSize"): nine characters and the end.
constexpr std::size_t kSwitchTextSize = 10;

// Returns a copy, so the profile calls run without the lock and with a name that cannot change
// halfway.
std::string CurrentFileName() {
    std::lock_guard<std::mutex> lock(settingsMutex);
    return iniFileName;
}

int ReadInt(const char* section, const char* key) {
    const std::string name = CurrentFileName();
    // The default is 0, so a missing key and a key set to 0 look the same.
    return static_cast<int>(GetPrivateProfileInt(section, key, 0, name.c_str()));
}

int DiagnosticsInt(const char* key) { return ReadInt("Diagnostics", key); }

std::size_t ReadText(const char* section, const char* key, char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) return 0;
    const std::string name = CurrentFileName();
    // The profile call takes a 32-bit size, so a larger one is capped instead of wrapping round to
    // a small number.
    const auto limited = static_cast<uint32_t>(std::min<std::size_t>(size, UINT32_MAX));
    return GetPrivateProfileString(section, key, "", buffer, limited, name.c_str());
}

// The switch text of key of section "RKV" as the switches compare it: cut to nine characters and
// in upper case.
std::string SwitchText(const char* key) {
    char buffer[kSwitchTextSize];
    // The cut matters for longer values: "normalized" is compared as "NORMALIZE" and so does not
    // count as "NORMAL".
    ReadText("RKV", key, buffer, sizeof buffer);
    std::string text = buffer;
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string WithTrailingSeparator(std::string path) {
    // An empty path stays empty, because a lone slash would name the root directory.
    if (!path.empty() && path.back() != '/') path.push_back('/');
    return path;
}

}  // namespace

const char* IniFileName() {
    // This is the live buffer and not a copy: its text changes with the next SetIniFileName.
    return iniFileName;
}

void SetIniFileName(const char* path) {
    // A null or empty path keeps the current name.
    if (path == nullptr || *path == '\0') return;
    std::lock_guard<std::mutex> lock(settingsMutex);
    std::strncpy(iniFileName, path, kIniNameLimit);
    // strncpy writes no terminator when the path fills the limit, so a longer path is cut to 260
    // characters and ended here.
    iniFileName[kIniNameLimit] = '\0';
    // Passes on the stored, possibly cut name, so both sets of getters work with the same file.
    IniSetTGSettingsFile(iniFileName);
}

int IniDiagHorizontal() { return DiagnosticsInt("horizontal"); }
int IniDiagVertical() { return DiagnosticsInt("vertical"); }
int IniDiagEmission() { return DiagnosticsInt("emission"); }
int IniDiagSkipInputCheck() { return DiagnosticsInt("skipInputCheck"); }
int IniDiagParallel() { return DiagnosticsInt("parallel"); }
int IniDiagBermOrder() { return DiagnosticsInt("bermOrder"); }

std::size_t IniExceptionsFile(char* buffer, std::size_t size) {
    return ReadText("Diagnostics", "ExceptionsFile", buffer, size);
}

std::size_t IniNMPlotExecutable(char* buffer, std::size_t size) {
    return ReadText("NMPLOT", "NMPlotExecutable", buffer, size);
}

std::size_t IniMasterDictionary(char* buffer, std::size_t size) {
    return ReadText("RKV", "MasterDictionary", buffer, size);
}

// The check is on unless the file says no: a missing key gives an empty text, which differs from
// "NO". Case does not matter.
bool IniDiskSpaceCheck() { return SwitchText("DiskSpaceCheck") != "NO"; }

int IniInitialWinSize() {
    // A missing or unknown value means maximized.
    return SwitchText("InitialWinSize") == "NORMAL" ? kShowNormal : kShowMaximized;
}

std::size_t IniGetString(const char* key, char* buffer, std::size_t size) {
    // A null key would make the profile call return the names of all keys in the section, so it is
    // answered here with an empty text.
    if (key == nullptr) {
        if (buffer != nullptr && size > 0) buffer[0] = '\0';
        return 0;
    }
    return ReadText("RKV", key, buffer, size);
}

int IniGetInt(const char* key) { return key == nullptr ? 0 : ReadInt("RKV", key); }

bool IniWriteString(const char* key, const char* value) {
    if (key == nullptr) return false;  // a null key would delete the whole section
    const std::string name = CurrentFileName();
    // A null value would delete the key, so an empty text is written instead.
    return WritePrivateProfileString("RKV", key, value != nullptr ? value : "", name.c_str());
}

// A directory that was set wins. Otherwise the link to the running executable is followed:
// "/opt/app/run" gives "/opt/app/". If the link cannot be read, the result is empty, so callers
// must allow for that.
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

// The separator is added once, here, so "/data" and "/data/" are stored alike. An empty path
// brings back the executable's directory.
void SetProgramDirectory(const std::string& path) {
    std::lock_guard<std::mutex> lock(settingsMutex);
    programDirectory = WithTrailingSeparator(path);
}
