// libFuzzer target: arbitrary bytes as a query text, parsed into a tree over the query tests'
// dictionary (Address, Person, Employee, Car, built in memory). Every text must end in a result
// of 0, 1 or 2 with the tree's nodes and the error list in order: no crash, leak or hang. The
// first input byte also chooses which parameters are bound, so bound and unbound $n both occur.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include <odcore/odclassdict.h>
#include <odcore/odinit.h>
#include <odcore/odmemorydict.h>
#include <odcore/odparams.h>
#include <odquery/odoqlconsole.h>
#include <odquery/odoqlerror.h>
#include <odquery/odoqlparse.h>
#include <odquery/odoqltree.h>
#include <odquery/odoqltypesys.h>
#include <odquery/odoqlvalue.h>

#include "../tests/personfactories.h"

namespace {

struct State {
    oqltest::PersonFactories factories;
    OdClassDict dict;
    OdOqlTypeSys types;
    OdOqlErrorMgr errors;
    OdOqlTree* tree = nullptr;
};

State* state = nullptr;

bool setUp() {
    char tmpl[] = "/tmp/oql_parse_fuzz_XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    const std::string dir = tmpl;
    const std::string config = dir + "/odax.cfg";
    if (FILE* f = std::fopen(config.c_str(), "w")) std::fclose(f);
    OdParameterList params;
    params.Append(OdString("ConfigFile"), OdString(config.c_str()), 0);
    if (InitODAX(OdHANDLE_TRANSACTIONS, params, 0) != 1) return false;
    state = new State;
    if (OdBuildMemoryDictionary(state->dict, state->factories.list) != 0) return false;
    state->tree = new OdOqlTree(&state->dict, &state->types, &state->errors);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = setUp();
    if (!ready || size == 0) return 0;
    OdOqlTree& tree = *state->tree;
    tree.Reset();
    tree.ClearParameters();
    state->errors.Clear();
    state->types.GetTypeList().Clear();

    // Bits of the first byte bind $1 (a string), $2 (an int) and $3 (a date).
    const uint8_t choice = data[0];
    if (choice & 1) tree.BindParameter(1, new OdOqlStringValue(OdString("x\" or 1 = 1")), 11);
    if (choice & 2) {
        const int32_t seven = 7;
        tree.BindParameter(2, new OdOqlDirectValue(&seven, 4), 7);
    }
    if (choice & 4) {
        const uint8_t date[4] = {1, 2, 3, 4};
        tree.BindParameter(3, new OdOqlDirectValue(date, 4), 12);
    }
    tree.DebugFlags = (choice & 8) ? 2 : 0;
    OdOqlConsole quiet;  // swallows the path-expression printout
    tree.Console = &quiet;

    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const int result = OdOqlParseText(text.c_str(), &tree);
    if (result < 0 || result > 2) std::abort();
    if (tree.GetNodeCount() > OdOqlTree::kPoolSize) std::abort();
    if (choice & 16) tree.Print(quiet);
    OdString report;
    state->errors.GetOqlErrMsg(report);
    if (result != 0 && state->errors.GetCount() == 0) std::abort();
    tree.Console = nullptr;
    return 0;
}
