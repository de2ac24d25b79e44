// Helpers of the kernel's tests: a private temporary directory per test and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (std::filesystem::temp_directory_path() / "odcore-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    std::string Path(const std::string& name) const { return (dir / name).string(); }

    std::string Write(const std::string& name, const std::string& text) const {
        const std::string path = Path(name);
        std::ofstream out(path, std::ios::binary);
        out << text;
        return path;
    }

    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Moves the file's modification time by the given seconds (no waiting for the clock).
    static void ShiftTime(const std::string& path, long seconds) {
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        struct timeval times[2];
        times[0].tv_sec = st.st_atime + seconds;
        times[0].tv_usec = 0;
        times[1].tv_sec = st.st_mtime + seconds;
        times[1].tv_usec = 0;
        ASSERT_EQ(utimes(path.c_str(), times), 0);
    }

    std::filesystem::path dir;
};

// Sets an environment variable for one scope and restores the previous state.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name(name) {
        if (const char* old = std::getenv(name)) {
            had = true;
            previous = old;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (had)
            setenv(name.c_str(), previous.c_str(), 1);
        else
            unsetenv(name.c_str());
    }

private:
    std::string name;
    std::string previous;
    bool had = false;
};
