// libFuzzer target: arbitrary bytes as the queue of a query a peer ships (OdQuery::SetQueueBytes),
// taken the three ways the kernel takes such a queue: as an infix query converted to prefix form and
// read back, as a prefix query built into a tree that is then cloned, written, built again and
// optimised, and as an infix query handed to BuildQueryTree. The classes are those of a small
// dictionary built in memory: "Section" with scalar members, a string, an array, a lazy reference, a
// pointer and a set of embedded objects, and the classes these name.
//
// With QUERY_FUZZ_SEEDS=<directory> in the environment the start-up first writes seed queues there.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include <odcore/odclassdict.h>
#include <odcore/odfactory.h>
#include <odcore/odinit.h>
#include <odcore/odmemorydict.h>
#include <odcore/odmeta.h>
#include <odcore/odparams.h>
#include <odcore/odpreftree.h>
#include <odcore/odqtopt.h>
#include <odcore/odqtree.h>
#include <odcore/odquery.h>
#include <odtypes/odstring.h>
#include <odtypes/odtypemgr.h>

// The test helper that reads a query back word by word, as a receiver of the converted form does.
#include "../tests/query/querytest.h"
#include "../tests/query/sectionfactories.h"

namespace {

// The query tests' classes ("Section" version 1 among them, with its members, a lazy reference, a
// pointer and a set of embedded objects).
struct Dictionary {
    SectionFactories factories;
    OdClassDict dict;
    OdMetaClass* sectionClass = nullptr;
};

Dictionary* dictionary = nullptr;
const OdClassId kSection(200, 1);

void writeSeed(const std::string& dir, const char* name, OdQuery& q)
{
    uint32_t length = 0;
    const unsigned char* bytes = q.QueueBytes(length);
    if (FILE* f = std::fopen((dir + "/" + name).c_str(), "wb")) {
        std::fwrite(bytes, 1, length, f);
        std::fclose(f);
    }
}

void lanes(OdQuery& q, int32_t value, uint16_t op) { q.PutMember(kSection, 0, 7, 1, &value, op, 1, 0); }

void writeSeeds(const std::string& dir)
{
    OdClassDict* d = &dictionary->dict;
    {
        OdQuery q(d, OdQUERY_INFIX);
        lanes(q, 3, 1);
        q.SetBoolOp(OdBOOL_AND);
        q.OpenBracket();
        OdString text("main");
        q.PutMember(kSection, 1, 11, 1, &text, 1, 1, 0);
        q.SetBoolOp(OdBOOL_OR);
        q.SetBoolOp(OdBOOL_NOT);
        lanes(q, 5, 3);
        q.CloseBracket();
        q.PutSortMember(kSection, 0, 7, 1, 0, -1, -1, 0);
        writeSeed(dir, "infix_members", q);
    }
    {
        OdQuery q(d, OdQUERY_INFIX);
        q.SetConstant(1);
        q.SetBoolOp(OdBOOL_NXOR);
        q.PutArgument(kSection, 0, OdString("text"), nullptr);
        writeSeed(dir, "infix_argument", q);
    }
    {
        OdQuery q(d, OdQUERY_PREFIX);
        q.SetBoolOp(OdBOOL_OR);
        q.SetBoolOp(OdBOOL_AND);
        lanes(q, 5, 1);
        q.PutSortMember(kSection, 0, 7, 1, 0, -1, -1, 0);
        q.SetBoolOp(OdBOOL_NOT);
        int32_t counts[3] = {1, 2, 3};
        q.PutMember(kSection, 3, 7, 3, counts, 1, 1, 0);
        writeSeed(dir, "prefix_tree", q);
    }
    {
        const OdClassId lane(202, 1);
        OdQuery sub(d, OdQUERY_PREFIX);
        int32_t speed = 80;
        sub.PutMember(lane, 0, 7, 1, &speed, 4, 1, 0);
        OdQuery q(d, OdQUERY_PREFIX);
        q.PutSubQuery(kSection, 4, &sub, 1, 0, &lane);
        writeSeed(dir, "prefix_subquery", q);
        OdQuery infix(d, OdQUERY_INFIX);
        lanes(infix, 2, 1);
        infix.PutSubQuery(kSection, 5, &sub, 1, 0, &lane);
        writeSeed(dir, "infix_subquery", infix);
    }
}

bool setUp()
{
    char tmpl[] = "/tmp/query_fuzz_XXXXXX";
    if (!mkdtemp(tmpl))
        return false;
    const std::string dir = tmpl;
    const std::string config = dir + "/odax.cfg";
    if (FILE* f = std::fopen(config.c_str(), "w"))
        std::fclose(f);
    OdParameterList params;
    params.Append(OdString("ConfigFile"), OdString(config.c_str()), 0);
    if (InitODAX(OdHANDLE_TRANSACTIONS, params, 0) != 1)
        return false;
    dictionary = new Dictionary;
    if (OdBuildMemoryDictionary(dictionary->dict, dictionary->factories.list) != 0)
        return false;
    OdMetaType* desc = nullptr;
    if (dictionary->dict.GetDescByVersion(desc, kSection) != 0 || !desc)
        return false;
    dictionary->sectionClass = desc->AsMetaClass();
    if (const char* seeds = std::getenv("QUERY_FUZZ_SEEDS"))
        writeSeeds(seeds);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return dictionary->sectionClass != nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = setUp();
    if (!ready)
        return 0;
    OdClassDict* d = &dictionary->dict;
    const uint32_t length = static_cast<uint32_t>(size);
    {
        OdQuery source(d, OdQUERY_INFIX);
        if (source.SetQueueBytes(data, length) == 0) {
            auto* target = new OdQuery(d, OdQUERY_PREFIX);
            if (source.Convert2Prefix(target) == 0)
                ReadWords(*target);
            ClearQueryQueueStack();
        }
    }
    {
        OdQuery q(d, OdQUERY_PREFIX);
        if (q.SetQueueBytes(data, length) == 0) {
            ReadWords(q);
            OdQTContext context{d, dictionary->sectionClass};
            uint16_t counter = 0;
            OdQTElem* root = nullptr;
            if (BuildSubTree(context, &q, 0, &counter, root, nullptr) >= 0 && root) {
                int error = 0;
                delete root->Clone(error, 0);
                OdQuery written(d, OdQUERY_PREFIX);
                if (root->PutQuery(&written) == 0) {
                    OdQTElem* again = nullptr;
                    counter = 0;
                    BuildSubTree(context, &written, 0, &counter, again, nullptr);
                    delete again;
                }
                // The sub-queries written are chained behind the query and belong to its writer.
                written.FreeSubQueries();
                OdString dump;
                root->Dump(dump, 0);
                OdQTreeOptimizer optimizer(d, d->GetTypeMgr());
                optimizer.OptimizeTree(&root);
            }
            delete root;
        }
    }
    {
        OdQuery q(d, OdQUERY_INFIX);
        if (q.SetQueueBytes(data, length) == 0) {
            uint16_t sorts = 0;
            OdQTree* tree = nullptr;
            if (BuildQueryTree(&q, d, dictionary->sectionClass, sorts, tree) >= 0 && tree) {
                OdString dump;
                tree->Dump(dump, 0);
            }
            delete tree;
        }
    }
    return 0;
}
