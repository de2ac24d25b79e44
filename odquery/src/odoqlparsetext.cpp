// The parse of one text inside the library's critical section.
#include <odquery/odoqlerror.h>
#include <odquery/odoqlparse.h>
#include <odquery/odoqlscan.h>
#include <odquery/odoqltree.h>

#include "oqlsection.h"

int OdOqlParseText(const char* text, OdOqlTree* tree) {
    if (!text || !tree) return OdOQL_ERR_FATAL;
    OqlSection section("OdOqlParseText");
    OdOqlScanBegin(text, tree);
    const int result = ParseProgram();
    OdOqlScanEnd();
    return result;
}
