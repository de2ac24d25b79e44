// Schema attributes of persistent classes: "useIndexes" and "hasExtent" read from a
// configuration file (with and without an index-definition reader, errors traced and reading
// continued), and a class's index descriptions written back into a configuration tree.
#include <odcore/odclassdict.h>
#include <odcore/odconfigstore.h>
#include <odcore/odconfigtree.h>
#include <odcore/odidxdesc.h>
#include <odcore/odmeta.h>
#include <odcore/odparams.h>
#include <odcore/odschemaattr.h>

#include <odbasics/oderror.h>
#include <odsys/smp_io.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../kerneltest.h"
#include "../query/indextest.h"  // CaptureSink

namespace {

std::string Text(const OdString& s) { return s.StrGet() ? s.StrGet() : ""; }

// A dictionary known under a logical name.
class NamedDict : public OdClassDict {
public:
    explicit NamedDict(const char* name) { logicalName = OdString(name); }
};

OdIndexDesc* MakeIndex(const char* name, OdIdxEntry* entry, const char* service = "ZIV-Index-Service") {
    auto* definition = new OdIdxDesc();
    definition->indexname = OdString(name);
    definition->serviceName = OdString(service);
    if (entry) definition->AppendIdxEntry(entry);
    auto* index = new OdIndexDesc();
    index->indexname = OdString(name);
    index->SetDesc(definition);
    // The index holds the definition from here on; the creator's reference is given up, so the
    // caller has only the returned index to look after.
    definition->Forget();
    return index;
}

OdIdxMemberEntry* MemberEntry(const char* member, uint16_t flags = 0) {
    auto* entry = new OdIdxMemberEntry();
    entry->membername = OdString(member);
    entry->significance = flags;
    return entry;
}

std::vector<std::string> IndexNames(OdMetaPersClass& cls) {
    std::vector<std::string> names;
    OdIndexDesc* index = nullptr;
    // Starts at the first index, then steps one on from the current position. Any nonzero result
    // ends the walk, so a failed read looks the same as the end of the list.
    for (int rc = cls.GetIdxDesc(index, 0, OdSTART); rc == 0; rc = cls.GetIdxDesc(index, 1, OdCURRENT))
        names.push_back(Text(index->indexname));
    return names;
}

// The reader the index layer will install: "byDate" is a definition, "empty" reports success
// without one, anything else is unknown.
int FakeReader(OdMetaPersClass*, OdClassDict*, OdConfig*, const char* const* path, int,
               OdIndexDesc*& made) {
    // The path is schemata / dictionary / indexes / index name. The length argument is ignored, so
    // the caller must pass at least four components.
    const std::string name = path[3];
    if (std::string(path[0]) != "schemata" || std::string(path[2]) != "indexes") return -2002;
    if (name == "byDate") {
        made = MakeIndex("byDate", MemberEntry("date"));
        return 0;
    }
    if (name == "empty") {
        made = nullptr;
        return 0;
    }
    return -5104;
}

class SchemaAttrTest : public KernelTest {
protected:
    void TearDown() override {
        // The reader is global state: left installed, it would also be called by tests that expect
        // none.
        OdSetIndexDefinitionReader(nullptr);
        order.reset();
        KernelTest::TearDown();
    }
    // A configuration read from a file of the test's directory.
    std::unique_ptr<OdConfigStore> File(const std::string& text) {
        // The file name is fixed, so a test that calls this repeatedly, as HasExtentValues does,
        // should be done with one configuration before asking for the next.
        auto config = std::make_unique<OdConfigStore>(OdString(Write("schema.cfg", text).c_str()));
        EXPECT_EQ(config->GetState(), 0);
        return config;
    }

    NamedDict dict{"Shop"};
    // The class is reference counted, so the pointer's deleter gives the reference back with
    // Forget instead of deleting the object.
    std::unique_ptr<OdMetaPersClass, void (*)(OdMetaPersClass*)> order{
        [] {
            auto* cls = new OdMetaPersClass();
            cls->typeName = OdString("Order");
            return cls;
        }(),
        [](OdMetaPersClass* cls) { cls->Forget(); }};
};

// Kept outside the fixture because the reader is a plain function without a context argument; the
// test clears it before use.
std::vector<std::string> readerCalls;

// A reader that records the names it is asked for and defines each of them.
int RecordingReader(OdMetaPersClass*, OdClassDict*, OdConfig*, const char* const* path, int,
                    OdIndexDesc*& made) {
    readerCalls.emplace_back(path[3]);
    made = MakeIndex(path[3], MemberEntry("date"));
    return 0;
}

TEST_F(SchemaAttrTest, UseIndexesAsksForEachNewNameOnceAndHasExtentSetsTheExtentBit) {
    readerCalls.clear();
    OdSetIndexDefinitionReader(RecordingReader);
    // Present before the first read, so useIndexes naming it must not lead to a call of the
    // reader.
    order->AppendIdxDesc(MakeIndex("byCustomer", MemberEntry("customer")));
    // Blanks around names are dropped and the empty name between the two commas is skipped.
    // byCustomer is already there, and the second byDate finds the one just added, which leaves
    // byDate and byTotal for the reader. The section of the dictionary "Other" must have no
    // effect.
    auto config = File(
        "[schemata/Shop/classes/Order]\n"
        "useIndexes =  byDate , byCustomer,,byTotal ,byDate\n"
        "hasExtent = 0\n"
        "[schemata/Other/classes/Order]\n"
        "useIndexes = elsewhere\n");
    EXPECT_EQ(order->ReadAttributes(config.get(), &dict), 0);
    EXPECT_EQ(readerCalls, (std::vector<std::string>{"byDate", "byTotal"}));
    EXPECT_EQ(IndexNames(*order), (std::vector<std::string>{"byCustomer", "byDate", "byTotal"}));
    // Bit 4 has the opposite sense of the key: it is set when the class has no extent.
    EXPECT_EQ(order->classattr & 4, 4);

    // Read again: every name is there now, nothing is asked for.
    EXPECT_EQ(order->ReadAttributes(config.get(), &dict), 0);
    EXPECT_EQ(readerCalls.size(), 2u);
    EXPECT_EQ(IndexNames(*order).size(), 3u);
}

TEST_F(SchemaAttrTest, HasExtentValues) {
    struct Case {
        const char* line;  // null: absent
        uint16_t before;
        uint16_t after;
    };
    // Only bit 4 may change: 4 | 1 with "1" becomes 1, and 1 with "0" becomes 5. A value such as 7
    // counts as no and sets the bit, while an absent key leaves it as it was.
    const Case cases[] = {
        {"hasExtent = 1", 4 | 1, 1},
        {"hasExtent = true", 4, 0},
        {"hasExtent = 0", 1, 4 | 1},
        {"hasExtent = 7", 0, 4},
        {nullptr, 4 | 2, 4 | 2},
        {nullptr, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line ? c.line : "absent");
        // For the absent case another key fills the section, so the section exists and just
        // hasExtent is missing.
        auto config = File(std::string("[schemata/Shop/classes/Order]\n") +
                           (c.line ? c.line : "other = 1") + "\n");
        order->classattr = c.before;
        EXPECT_EQ(order->ReadAttributes(config.get(), &dict), 0);
        EXPECT_EQ(order->classattr, c.after);
    }
}

TEST_F(SchemaAttrTest, ReaderErrorsAreTracedAndReadingContinues) {
    OdSetIndexDefinitionReader(FakeReader);
    // The debug entry switches on the trace that is compared below.
    auto config = File(
        "[debug]\nattributes = 1\n"
        "[schemata/Shop/classes/Order]\n"
        "useIndexes = unknown, byDate, empty\n");
    smp_io* console = GetConsole();
    ASSERT_NE(console, nullptr);
    CaptureSink sink;
    // The sink lives on this stack frame, so the previous implementation has to be put back before
    // the test returns. Use EXPECT, not ASSERT, until then: a failing ASSERT would leave the
    // console pointing at a destroyed sink.
    _smp_io* previous = console->SetImplementation(&sink);
    const int rc = order->ReadAttributes(config.get(), &dict);

    // "unknown" fails with -5104 and "empty" later with -5103; the later error does not replace
    // the earlier one.
    EXPECT_EQ(rc, -5104) << "the first error is the result";
    EXPECT_EQ(IndexNames(*order), (std::vector<std::string>{"byDate"}));
    EXPECT_TRUE(order->GetPendingIndexNames().empty());
    const std::string unknown = OdError(nullptr, nullptr, -5104, 1);
    const std::string invalid = OdError(nullptr, nullptr, -5103, 1);
    EXPECT_EQ(sink.out, "Reading attributes for Shop\\Order\n"
                        "  useIndexes=unknown, byDate, empty\n"
                        "    Index definition for unknown\n"
                        "      Error -5104 occured : " + unknown + "\n"
                        "      ...continuing\n"
                        "    Index definition for byDate\n"
                        "    Index definition for empty\n"
                        "      Error -5103 occured : " + invalid + "\n"
                        "      ...continuing\n");

    // The class has byDate now: it is skipped without asking the reader; empty stays invalid.
    sink.out.clear();
    EXPECT_EQ(order->ReadAttributes(config.get(), &dict), -5104);
    console->SetImplementation(previous);
    EXPECT_EQ(IndexNames(*order), (std::vector<std::string>{"byDate"}));
    EXPECT_EQ(sink.out.find("Index definition for byDate"), std::string::npos);
    EXPECT_NE(sink.out.find("Index definition for empty"), std::string::npos);
}

TEST_F(SchemaAttrTest, NothingIsReadWithoutConfigurationDictionaryOrPersistentClass) {
    // hasExtent = 0 would set bit 4 if it were read, so a clear bit shows that the section was
    // left alone. Point has a section too, which leaves its kind as the reason it is skipped.
    auto config = File("[schemata/Shop/classes/Order]\nhasExtent = 0\n"
                       "[schemata/Shop/classes/Point]\nhasExtent = 0\nuseIndexes = a\n");
    EXPECT_EQ(order->ReadAttributes(nullptr, &dict), 0);
    EXPECT_EQ(order->ReadAttributes(config.get(), nullptr), 0);
    EXPECT_EQ(order->classattr & 4, 0);
    OdMetaNonPersClass point;
    point.typeName = OdString("Point");
    point.classattr = 0;
    EXPECT_EQ(point.ReadAttributes(config.get(), &dict), 0);
    EXPECT_EQ(point.classattr, 0);
}

TEST_F(SchemaAttrTest, WriteAttributesPutsEachIndexWhereTheReaderFindsIt) {
    OdConfigMemoryTree tree(Config());
    // No index: nothing is written, not even useIndexes.
    EXPECT_EQ(order->WriteAttributes(&tree, &dict), 0);
    // The empty string at the end terminates the path.
    const OdString classPath[] = {OdString("schemata"), OdString("Shop"), OdString("classes"),
                                  OdString("Order"), OdString()};
    OdString value;
    EXPECT_EQ(tree.Get(OdString("useIndexes"), value, classPath), -2751);

    order->AppendIdxDesc(MakeIndex("byName", MemberEntry("name", OdIDX_UNIQUE | OdIDX_COLLATE)));
    // An entry for an embedded member with a sub-entry is written as one dotted name,
    // "address.city", which also serves as a single section name below "members".
    auto* city = new OdIdxClassEntry();
    city->membername = OdString("address");
    city->SetSubEntry(MemberEntry("city"));
    order->AppendIdxDesc(MakeIndex("byCity", city));
    auto* both = new OdIdxCompoundEntry();
    both->AppendComponent(MemberEntry("first"));
    both->AppendComponent(MemberEntry("last"));
    order->AppendIdxDesc(MakeIndex("byBoth", both));
    auto* text = new OdIdxFulltextEntry();
    text->membername = OdString("notes");
    text->parameters = new OdParameterSet();
    // Each parameter of a full-text entry is expected as a key of its own in the section of the
    // index.
    text->parameters->Append(OdString("language"), OdString("en"), 1);
    order->AppendIdxDesc(MakeIndex("text", text, "verity"));

    EXPECT_EQ(order->WriteAttributes(&tree, &dict), 0);
    // Reads a key below schemata/Shop/indexes. Every failure becomes "<absent>", so a missing key
    // can be compared like a value.
    auto get = [&](const char* key, std::initializer_list<const char*> path) {
        std::vector<OdString> section{OdString("schemata"), OdString("Shop"), OdString("indexes")};
        for (const char* name : path) section.emplace_back(name);
        section.emplace_back();
        OdString found;
        if (tree.Get(OdString(key), found, section.data()) != 0) return std::string("<absent>");
        return Text(found);
    };
    ASSERT_EQ(tree.Get(OdString("useIndexes"), value, classPath), 0);
    EXPECT_EQ(Text(value), "byName,byCity,byBoth,text");
    EXPECT_EQ(get("members", {"byName"}), "name");
    EXPECT_EQ(get("unique", {"byName"}), "true");
    // Uniqueness is stored with the index, but the collation flag one level deeper, under the
    // member it applies to. byCity sets neither flag, and both keys are then left out instead of
    // being written as false.
    EXPECT_EQ(get("lexicalOrder", {"byName", "members", "name"}), "true");
    EXPECT_EQ(get("members", {"byCity"}), "address.city");
    EXPECT_EQ(get("unique", {"byCity"}), "<absent>");
    EXPECT_EQ(get("lexicalOrder", {"byCity", "members", "address.city"}), "<absent>");
    EXPECT_EQ(get("members", {"byBoth"}), "last") << "one value a component, the last stays";
    EXPECT_EQ(get("members", {"text"}), "notes");
    EXPECT_EQ(get("fulltext", {"text"}), "true");
    EXPECT_EQ(get("service", {"text"}), "verity");
    EXPECT_EQ(get("language", {"text"}), "en");
    EXPECT_EQ(get("hasExtent", {"text"}), "<absent>");

    EXPECT_EQ(order->WriteAttributes(nullptr, &dict), 0);
    EXPECT_EQ(order->WriteAttributes(&tree, nullptr), 0);
}

}  // namespace
