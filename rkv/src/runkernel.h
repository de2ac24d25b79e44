// The database kernel started for one run's directory: a private configuration file (0600, removed
// when the kernel stops) names the directory as the database path, so the run's database "run" and
// its dictionary "dict/run" are found there. Runs are opened with the recovery file, so that a
// committed run survives a power cut (the kernel's own default keeps none).
#pragma once

#include <filesystem>
#include <string>

class OdBase;
class OdRoot;

inline constexpr const char* kRunDatabaseName = "run";
inline constexpr const char* kRunDictionaryName = "dict/run";

class FRunKernel {
public:
    // recoveryFile false opens the run's databases without the recovery file (measurements only).
    explicit FRunKernel(const std::filesystem::path& runDirectory, bool recoveryFile = true);
    // Stops the kernel (when it started) and removes the configuration file.
    ~FRunKernel();
    FRunKernel(const FRunKernel&) = delete;
    FRunKernel& operator=(const FRunKernel&) = delete;

    bool Started() const { return root != nullptr; }
    OdRoot* Root() const { return root; }
    // Opens the run's database: the kernel's result (above 0 opened); base null unless opened.
    int OpenRun(OdBase*& base);

private:
    std::string config;
    OdRoot* root = nullptr;
};
