// The second client of the kernel scenarios: see scenariopeer.h.
#include <odremote/odmainserver.h>

#include <odcore/odbase.h>
#include <odcore/odclassdict.h>
#include <odcore/odconfigstore.h>
#include <odcore/odinit.h>
#include <odcore/odparams.h>

#include "scenariopeer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

using namespace scenariopeer;
namespace fs = std::filesystem;

// Starts a kernel in a process of its own, opens the dictionary and then the database, and serves
// commands from standard input until that ends. The environment is read first; exit code 2 means
// it was incomplete, 1 that the kernel did not start. The result of opening is kept rather than
// acted on, so the command loop runs either way and calls Answer once the handles are open. The
// handles are closed in the reverse order of opening, before the kernel shuts down.
int main() {
    const char* directory = std::getenv(kDirectory);
    OdRef ref;
    if (!directory || !RefFromText(std::getenv(kReference), ref)) {
        std::fprintf(stderr, "scenario peer: no directory or reference in the environment\n");
        return 2;
    }
    const fs::path dir(directory);
    const fs::path config = dir / "peer.cfg";
    std::ofstream(config) << "";
    OdParameterList params;
    params.Append(OdString("ConfigFile"), OdString(config.c_str()), 0);
    if (InitODAX(OdHANDLE_TRANSACTIONS, params, 0) != 1) {
        std::fprintf(stderr, "scenario peer: the kernel did not start\n");
        return 1;
    }
    OdInitFunc(1);
    OdConfigStore* store = (*OdRoot::RootCell())->GetConfig();
    store->Set(OdString("createAllIndexes"), OdString("0"), nullptr);
    store->Set(OdString("defaultDatabasePath"), OdString((dir / "dbs").c_str()), nullptr);
    std::string where;
    if (const char* port = std::getenv(kServerPort)) {
        where = kServer;
        const OdString section[3] = {OdString("servers"), OdString(kServer), OdString()};
        store->Set(OdString("service"), OdString(port), section);
    }
    {
        OdClassDict dict;
        OdBase base;
        std::string failed;
        int opened = dict.Connect(OdString(where.c_str()));
        if (opened == 0 && (opened = dict.Open(OdString("schema"), 1, nullptr, 0)) != 0)
            failed = "dictionary ";
        if (opened == 0) opened = base.Connect(OdString(where.c_str()));
        if (opened == 0 && (opened = base.Open(OdString("runs"), 0, &dict, 0)) != 0)
            failed = "database ";
        char line[256];
        while (std::fgets(line, sizeof line, stdin)) {
            const std::string command(line, std::strcspn(line, "\n"));
            std::string answer;
            // A failed open still gives one answer line for a command, so the asking side is not
            // left waiting.
            if (opened != 0) {
                answer = "open " + failed + std::to_string(opened);
            } else {
                answer = Answer(base, ref, command);
            }
            std::printf("peer: %s\n", answer.c_str());
            // Standard output is a pipe here and buffered in blocks: without the flush the answer
            // would stay in this process while the test waits for it.
            std::fflush(stdout);
        }
        if (base.GetState() == OdOPENED) base.Close();
        base.DisConnect();
        if (dict.GetState() == OdOPENED) dict.Close();
        dict.DisConnect();
    }
    OdInitFunc(0);
    while (DeinitODAX() > 0) {
    }
    return 0;
}
