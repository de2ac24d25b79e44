/*
 * Keeps the settings file's name behind a mutex and reads the TGLINK path from a copy of it, so
 * the lock is not held during the profile read.
 */
#include "tg/tg_ini.h"

#include <cstring>
#include <mutex>
#include <string>

#include "profile/profile.h"

namespace {

std::mutex settingsMutex;
std::string settingsFile = "rkv2.ini";

std::string currentSettingsFile()
{
    std::lock_guard<std::mutex> lock(settingsMutex);
    return settingsFile;
}

} // namespace

void IniSetTGSettingsFile(const char* path)
{
    if (!path || !*path)
        return;
    std::lock_guard<std::mutex> lock(settingsMutex);
    settingsFile.assign(path, strnlen(path, 260));
}

unsigned IniTGLink(char* buffer, unsigned size)
{
    if (!buffer || size == 0)
        return 0;
    std::string file = currentSettingsFile();
    unsigned n = GetPrivateProfileString("RKV", "TGLINK", "", buffer, size, file.c_str());
    // The slash and its terminator need two bytes: with size 10, n may be at most 8.
    if (n == 0 || n >= size - 1)
        return n;
    char last = buffer[n - 1];
    if (last == '\\' || last == '/' || last == ':')
        return n;
    buffer[n] = '/';
    buffer[n + 1] = '\0';
    return n + 1;
}
