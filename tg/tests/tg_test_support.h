#pragma once
// A temporary kernel data directory for a test: its own settings file whose [RKV] TGLINK names the
// directory, the subdirectory MSG with a message file, and helpers to read the error logs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "tg/tg_ini.h"

class TgDataDir {
public:
    TgDataDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tg_test_XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            throw std::runtime_error("mkdtemp failed");
        dir_ = tmpl;
        std::filesystem::create_directory(dir_ / "MSG");
        settings_ = (dir_ / "settings.ini").string();
        std::ofstream(settings_) << "[RKV]\nTGLINK=" << dir_.string() << "\n";
        IniSetTGSettingsFile(settings_.c_str());
    }
    ~TgDataDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    TgDataDir(const TgDataDir&) = delete;
    TgDataDir& operator=(const TgDataDir&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    const std::string& settings() const { return settings_; }

    void writeMessages(const std::string& text) const
    {
        std::ofstream(dir_ / "MSG" / "TGMSG.DAT", std::ios::binary) << text;
    }
    std::string errorLog() const { return read(dir_ / "MSG" / "TGERR.DAT"); }
    std::string memoryLog() const { return read(dir_ / "tgerr.dat"); }

    static std::string read(const std::filesystem::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::filesystem::path dir_;
    std::string settings_;
};

// Every test binary gets one data directory for the whole run, so nothing the kernel logs lands in
// the working directory; tests that look at the logs make their own.
class TgEnvironment : public ::testing::Environment {
public:
    void SetUp() override { data_ = new TgDataDir(); }
    void TearDown() override
    {
        delete data_;
        data_ = nullptr;
    }
    static TgDataDir* data_;
};

// Fixture base: a fresh data directory per test, the global one restored afterwards.
class TgLogTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (TgEnvironment::data_)
            IniSetTGSettingsFile(TgEnvironment::data_->settings().c_str());
    }
    TgDataDir data_;
};
