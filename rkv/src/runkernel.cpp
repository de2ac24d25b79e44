/*
 * Writes a temporary configuration file, starts the kernel with it and opens the run's database
 * through the kernel's root. A constructor step that fails leaves root null, and OpenRun and the
 * destructor both go by that. The destructor stops the kernel first and then removes the file.
 */
#include "runkernel.h"

#include <odcore/odbase.h>
#include <odcore/odinit.h>
#include <odcore/odparams.h>

#include <fstream>
#include <unistd.h>

FRunKernel::FRunKernel(const std::filesystem::path& runDirectory, bool recoveryFile) {
    std::string pattern = (std::filesystem::temp_directory_path() / "rkv-XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) return;
    close(fd);
    // Set only once mkstemp has made the file, so the destructor removes nothing else.
    config = pattern;
    // The temporary stream closes at the end of this statement, so the text is on file before
    // InitODAX.
    std::ofstream(config) << "createAllIndexes = 0\n"
                          << "recoveryFile = " << (recoveryFile ? 1 : 0) << "\n"
                          << "defaultDatabasePath = " << runDirectory.string() << "\n";
    OdParameterList params;
    params.Append(OdString("ConfigFile"), OdString(config.c_str()), 0);
    if (InitODAX(OdHANDLE_TRANSACTIONS, params, 1) != 1) return;
    root = *OdRoot::RootCell();
    if (root == nullptr)
        while (DeinitODAX() > 0) {
        }
}

FRunKernel::~FRunKernel() {
    if (root != nullptr)
        while (DeinitODAX() > 0) {
        }
    if (!config.empty()) {
        std::error_code ignored;
        std::filesystem::remove(config, ignored);
    }
}

int FRunKernel::OpenRun(OdBase*& base) {
    base = nullptr;
    if (root == nullptr) return -1;
    const int opened = root->GetBase(OdString(""), OdString(kRunDatabaseName), 1, base, 0, nullptr);
    if (opened <= 0) {
        delete base;
        base = nullptr;
    }
    return opened;
}
