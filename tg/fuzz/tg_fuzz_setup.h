// What the drawing kernel's fuzz targets share: a private data directory into which the kernel logs its
// errors (away from the working directory), removed when the run ends, and the dropping of one input's
// logs so that a long run does not fill the disk with them.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

#include "tg/tg_ini.h"

inline std::filesystem::path& TgFuzzDirectory()
{
    static std::filesystem::path dir;
    return dir;
}

// Makes /tmp/<name>_XXXXXX and points the kernel's settings there. False when it cannot be made.
inline bool TgFuzzSetUp(const char* name)
{
    std::string tmpl = std::string("/tmp/") + name + "_XXXXXX";
    if (!mkdtemp(tmpl.data()))
        return false;
    TgFuzzDirectory() = tmpl;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(TgFuzzDirectory(), ec);
    });
    std::string ini = (TgFuzzDirectory() / "settings.ini").string();
    if (FILE* f = std::fopen(ini.c_str(), "w")) {
        std::fprintf(f, "[RKV]\nTGLINK=%s\n", tmpl.c_str());
        std::fclose(f);
    }
    IniSetTGSettingsFile(ini.c_str());
    return true;
}

inline void TgFuzzDropLogs()
{
    std::error_code ec;
    std::filesystem::remove(TgFuzzDirectory() / "MSG" / "TGERR.DAT", ec);
    std::filesystem::remove(TgFuzzDirectory() / "tgerr.dat", ec);
}
