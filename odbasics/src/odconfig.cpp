// The process-wide configuration pointer, the memory-check hook and the host name.
#include <odbasics/odconfig.h>

#include <odbasics/odstream.h>

#include "odconfig_p.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <unistd.h>

OdConfig::~OdConfig() = default;

namespace {
std::atomic<OdConfig*> g_config{nullptr};
std::atomic<OdMemoryCheckFunction> g_memoryCheck{nullptr};
std::atomic<bool> g_memoryCheckResolved{false};

OdConfig* const kQuery = reinterpret_cast<OdConfig*>(~static_cast<std::uintptr_t>(0));
}  // namespace

OdConfig* DefaultConfig(OdConfig* config) {
    if (config != kQuery) g_config.store(config);
    return g_config.load();
}

OdMemoryCheckFunction OdSetMemoryCheckFunction(OdMemoryCheckFunction function) {
    return g_memoryCheck.exchange(function);
}

void OdResetMemoryCheckHook() { g_memoryCheckResolved.store(false); }

// Reads the memory-check settings once. A library and function named by the configuration are
// never loaded: a configuration file must not be able to run code in the engine. The function
// is installed by the program itself; the line on the debug sink tells which case applies.
static void ResolveMemoryCheck() {
    if (g_memoryCheckResolved.exchange(true)) return;
    OdConfig* config = DefaultConfig();
    if (!config) return;
    const char* debug[] = {"debug", nullptr};
    unsigned short enabled = 0;
    if (config->Get("memory", enabled, debug) != 0 || enabled == 0) return;

    char library[OdCONFIG_TEXT_SIZE];
    char function[OdCONFIG_TEXT_SIZE];
    std::snprintf(library, sizeof library, "%s", "MSVCRT");
    std::snprintf(function, sizeof function, "%s", "OdaxMemoryCheck");
    const char* memory[] = {"debug", "memory", nullptr};
    char* p = library;
    config->Get("library", p, memory);
    p = function;
    config->Get("function", p, memory);

    if (g_memoryCheck.load())
        OdDebugOutput("memory checking enabled\n");
    else
        OdDebugOutput("unable to load the memory checking dll\n");
}

int OdaxCheckMemory(int argument) {
    ResolveMemoryCheck();
    OdMemoryCheckFunction function = g_memoryCheck.load();
    return function ? function(argument) : -1;
}

int OdGetHostname(char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    char name[256 + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return 0;
    std::snprintf(buffer, static_cast<std::size_t>(size), "%s", name);
    return 0;
}
