#pragma once
// A temporary directory of a test, removed with everything in it when the object goes.
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "rkv_test")
    {
        std::string t = (std::filesystem::temp_directory_path() / (prefix + "_XXXXXX")).string();
        if (!mkdtemp(t.data()))
            throw std::runtime_error("mkdtemp");
        dir_ = t;
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& dir() const { return dir_; }
    const std::filesystem::path& path() const { return dir_; }

private:
    std::filesystem::path dir_;
};
