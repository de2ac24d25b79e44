// Index definitions read from a configuration file: member, compound, dotted and full-text
// definitions, the keys of member sections, what a broken definition reports on the console,
// the list splitting and indentation helpers, and "useIndexes" of a class through the reader.
#include <odcore/odclassident.h>
#include <odcore/odconfigstore.h>
#include <odcore/odidxconfig.h>
#include <odcore/odidxdesc.h>
#include <odcore/odparams.h>

#include <odbasics/oderror.h>
#include <odsys/smp_io.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../query/indextest.h"  // CaptureSink
#include "idxclasstest.h"

namespace {

// StrGet can give null, and building a std::string from null is undefined. A null text and an
// empty one therefore compare as equal in these tests.
std::string Text(const OdString& s) { return s.StrGet() ? s.StrGet() : ""; }

// The class model shared by the tests: Person (150) derives from Party (149) and has name, age and
// an embedded Address (160) as addr, which brings in the dotted path addr.city. A test writes a
// configuration text with UseFile, reads one index section with Read, then checks the tree of
// entries and, if it called Capture, the console text.
class IdxConfigTest : public IdxClassTest {
protected:
    // The order matters: Embedded copies the type name and handle of Address, and Derive those of
    // Party, so both must exist before Person is completed. The classes stay unprepared, so a test
    // can still append an index and then call Prepare itself.
    void SetUp() override {
        IdxClassTest::SetUp();
        address = MakeClass(160, "Address", false);
        Basic(address, "city", OdT_STRING);
        base = Persistent(149, "Party");
        Basic(base, "code", OdT_LONG);
        person = Persistent(150, "Person");
        Derive(person, base);
        Basic(person, "name", OdT_STRING);
        Basic(person, "age", OdT_LONG);
        Embedded(person, "addr", address);
    }
    // The sink is a member of this fixture, so the console must let go of it before the fixture is
    // destroyed. previous is null when the test did not capture anything.
    void TearDown() override {
        if (previous) GetConsole()->SetImplementation(previous);
        IdxClassTest::TearDown();
    }
    // Each call replaces the previous store. The ASSERT leaves only this helper, not the test that
    // called it.
    void UseFile(const std::string& text) {
        config = std::make_unique<OdConfigStore>(OdString(Write("index.cfg", text).c_str()));
        ASSERT_EQ(config->GetState(), 0);
    }
    // Must not be called again before the console is put back: the second call would save the sink
    // itself as the previous console.
    void Capture() { previous = GetConsole()->SetImplementation(&sink); }
    // Reads schemata/Shop/indexes/<index> for the person class with the trace on.
    OdIndexDesc* Read(const char* index, int& error, unsigned short trace = 1) {
        // No length is passed with the path, so the default-made last element marks its end.
        const OdString path[] = {OdString("schemata"), OdString("Shop"), OdString("indexes"),
                                 OdString(index), OdString()};
        OdIndexDesc* made = ReadIndexDesc(person, &dict, config.get(), path, trace, error);
        // The test owns one count of each description read and gives it back when the fixture is
        // destroyed. A test that hands the description to a class must call Remember first. The
        // check is on the pointer, not on error, because a description can come together with an
        // error code.
        if (made) owned.emplace_back(made, [](OdIndexDesc* d) { d->Forget(); });
        return made;
    }
    // Gives null as soon as one link is missing, be it the index, its definition or the entry, so
    // the result of a failed Read can be passed straight in.
    static OdIdxEntry* Root(OdIndexDesc* index) {
        OdIdxEntry* entry = nullptr;
        return index && index->GetDesc() && index->GetDesc()->GetIdxEntry(entry) == 0 ? entry
                                                                                       : nullptr;
    }
    // Lists the pairs as name=value in stored order and keeps repeated names, so tests can check
    // order and duplicates. An entry without parameters gives an empty list.
    static std::vector<std::string> Parameters(OdIdxFulltextEntry* entry) {
        std::vector<std::string> pairs;
        for (uint32_t i = 0; entry->parameters && i < entry->parameters->GetNum(); ++i) {
            const OdString* name = nullptr;
            const OdString* value = nullptr;
            if (entry->parameters->Element(i, name, value) == 0)
                pairs.push_back(Text(*name) + "=" + Text(*value));
        }
        return pairs;
    }

    // The three classes are held by the dictionary's class list; these pointers own nothing.
    OdMetaClass* address = nullptr;
    OdMetaPersClass* base = nullptr;
    OdMetaPersClass* person = nullptr;
    std::unique_ptr<OdConfigStore> config;
    CaptureSink sink;
    // Not null only while the sink is installed, which is how TearDown knows there is something to
    // put back.
    _smp_io* previous = nullptr;
    // The descriptions are reference counted, so the deleter calls Forget instead of delete.
    std::vector<std::unique_ptr<OdIndexDesc, void (*)(OdIndexDesc*)>> owned;
};

// A single member becomes the root entry itself, without a compound around it. unique comes from
// the index section, while significance and lexicalOrder come from the member's own section;
// lexicalOrder shows up as UseCodeset.
TEST_F(IdxConfigTest, OneMemberGivesOneMemberEntry) {
    UseFile("[schemata/Shop/indexes/byName]\nmembers = name\nunique = true\n"
            "[schemata/Shop/indexes/byName/members/name]\nsignificance = 30\nlexicalOrder = 1\n");
    Capture();
    int error = -1;
    OdIndexDesc* index = Read("byName", error);
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(Text(index->indexname), "byName");
    EXPECT_EQ(Text(index->GetDesc()->indexname), "byName");
    EXPECT_EQ(Text(index->GetDesc()->linkname), "Person");
    EXPECT_EQ(index->GetDesc()->entries.GetNum(), 1u);
    OdIdxMemberEntry* entry = Root(index) ? Root(index)->AsIdxMemberEntry() : nullptr;
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(Text(entry->membername), "name");
    EXPECT_EQ(entry->GetSignificance(), 30);
    EXPECT_EQ(entry->UseCodeset(), 1);
    EXPECT_EQ(entry->IsUnique(), 1);
    // The indentation shows the level: 6 blanks for keys of the index, 8 for a member, 10 for the
    // keys of that member. unique is printed after the members although it belongs to the index.
    EXPECT_EQ(sink.out, std::string(8, ' ') + "name\n" + std::string(10, ' ') +
                            "significance=30\n" + std::string(10, ' ') + "lexicalOrder=1\n" +
                            std::string(6, ' ') + "unique=1\n");

    // The definition prepares for the class it was read for.
    ASSERT_EQ(person->AppendIdxDesc(index), 0);
    index->Remember();  // the class holds one count now, the test the other
    ASSERT_EQ(person->Prepare(), 0);
    EXPECT_EQ(person->GetNumIndexMPs(), 1u);
}

// One bad element rejects the whole list and not just that member: "name,,age" and "name,nothing"
// both give no definition. The error stays 0 in these cases, so a caller has to test the pointer
// to learn whether an index was made.
TEST_F(IdxConfigTest, MemberListsMakeCompoundsOfTrimmedMembers) {
    struct Case {
        const char* members;
        std::vector<std::string> names;  // empty: no definition
    };
    const Case cases[] = {
        {" name , age ", {"name", "age"}},
        {",name,age", {"name", "age"}},  // a leading delimiter is skipped
        {"name,,age", {}},                // an empty member path
        {"name,nothing", {}},
        {"", {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        const std::string index = "i" + std::to_string(n++);
        UseFile("[schemata/Shop/indexes/" + index + "]\nmembers = " + c.members + "\n");
        int error = -1;
        OdIndexDesc* made = Read(index.c_str(), error, 0);
        EXPECT_EQ(error, 0);
        if (c.names.empty()) {
            EXPECT_EQ(made, nullptr);
            continue;
        }
        OdIdxCompoundEntry* compound = Root(made) ? Root(made)->AsIdxCompoundEntry() : nullptr;
        ASSERT_NE(compound, nullptr);
        // Components keep the order of the list, so the position in the compound can be compared
        // with the position in names.
        ASSERT_EQ(compound->GetNumEntry(), static_cast<long>(c.names.size()));
        for (size_t i = 0; i < c.names.size(); ++i) {
            OdIdxEntry* part = nullptr;
            ASSERT_EQ(compound->Get(part, static_cast<long>(i)), 0);
            ASSERT_NE(part->AsIdxMemberEntry(), nullptr);
            EXPECT_EQ(Text(part->AsIdxMemberEntry()->membername), c.names[i]);
        }
    }
}

// descending is refused for the first component only: addr.city loses the flag and gets a message,
// while age, the second, keeps it. The index is made all the same. The file writes the flag once
// as 1 and once as true, and both forms are understood.
TEST_F(IdxConfigTest, DescendingCountsFromTheSecondComponent) {
    UseFile("[schemata/Shop/indexes/pair]\nmembers = addr.city, age\n"
            "[schemata/Shop/indexes/pair/members/addr.city]\ndescending = 1\nsignificance = 12\n"
            "[schemata/Shop/indexes/pair/members/age]\ndescending = true\n");
    Capture();
    int error = -1;
    OdIndexDesc* index = Read("pair", error);
    ASSERT_NE(index, nullptr);
    OdIdxCompoundEntry* compound = Root(index)->AsIdxCompoundEntry();
    ASSERT_NE(compound, nullptr);
    OdIdxEntry* first = nullptr;
    OdIdxEntry* second = nullptr;
    ASSERT_EQ(compound->Get(first, 0), 0);
    ASSERT_EQ(compound->Get(second, 1), 0);
    // A dotted path: a class entry for the step, a member entry with the member's keys.
    OdIdxClassEntry* step = first->AsIdxClassEntry();
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(Text(step->membername), "addr");
    EXPECT_EQ(step->IsDescending(), 0);
    ASSERT_NE(step->pSubEntry, nullptr);
    ASSERT_NE(step->pSubEntry->AsIdxMemberEntry(), nullptr);
    EXPECT_EQ(Text(step->pSubEntry->AsIdxMemberEntry()->membername), "city");
    // The member section is named by the whole dotted path, but its significance lands on the
    // entry for city at the end and not on the step addr.
    EXPECT_EQ(step->pSubEntry->GetSignificance(), 12);
    EXPECT_EQ(second->IsDescending(), 1);
    const std::string info = "Info: Descending not allowed on first component of an index";
    EXPECT_EQ(sink.out, std::string(6, ' ') + "Compound index\n" + std::string(8, ' ') +
                            "addr.city\n" + std::string(10, ' ') + "significance=12\n" +
                            std::string(10, ' ') + info + "\n" + std::string(8, ' ') + "age\n" +
                            std::string(10, ' ') + "descending=1\n");
}

// With one dotted member the class entry is the root; a compound appears only for a list of
// several members.
TEST_F(IdxConfigTest, ADottedMemberGivesAClassEntryWithAMemberSubEntry) {
    UseFile("[schemata/Shop/indexes/byCity]\nmembers = addr.city\n");
    int error = -1;
    OdIndexDesc* index = Read("byCity", error, 0);
    ASSERT_NE(index, nullptr);
    OdIdxClassEntry* step = Root(index)->AsIdxClassEntry();
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(Text(step->membername), "addr");
    ASSERT_NE(step->pSubEntry, nullptr);
    EXPECT_EQ(Text(step->pSubEntry->AsIdxMemberEntry()->membername), "city");
}

// Each row pairs the returned code with the exact console text. An unknown class is reported even
// with trace 0, whereas a missing member list is reported only with the trace on. An unresolvable
// member gives code 0 in an ordinary index but -2105 in a full-text one.
TEST_F(IdxConfigTest, BrokenDefinitionsReportOnTheConsole) {
    struct Case {
        const char* what;
        const char* section;  // lines of schemata/Shop/indexes/bad
        unsigned short trace;
        int error;
        const char* console;
    };
    const Case cases[] = {
        {"unknown class, even without trace", "class = Nowhere\nmembers = name\n", 0, -2003,
         "        Error: class Nowhere is not defined\n"},
        {"a base class is taken", "class = Party\nmembers = code\n", 1, 0,
         "      class=Party\n        code\n"},
        {"no members", "unique = 1\n", 1, 0, "        Error: no member given\n"},
        {"no members, no trace", "unique = 1\n", 0, 0, ""},
        {"unresolvable member", "members = nothing\n", 1, 0,
         "        nothing\n          Error: Member nothing could not be resolved\n"},
        {"compound full text", "fulltext = 1\nmembers = name, age\n", 1, 0,
         "      fulltext=1\n        Error: fulltext index can't be compound\n"},
        {"unknown full-text member", "fulltext = 1\nmembers = nothing\n", 1, -2105,
         "      fulltext=1\n        Error: Member nothing not found\n"},
        {"dotted full-text member", "fulltext = 1\nmembers = addr.city\n", 1, 0,
         "      fulltext=1\n        Error: cannot use complex member\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string index = "bad" + std::to_string(n++);
        UseFile("[schemata/Shop/indexes/" + index + "]\n" + c.section);
        // The sink keeps collecting over the cases, so it is emptied before each one.
        sink.out.clear();
        Capture();
        // 99 is none of the expected codes, so an untouched error would fail the check, also in
        // the cases that expect 0.
        int error = 99;
        OdIndexDesc* made = Read(index.c_str(), error, c.trace);
        // Put back in every pass, so that the next Capture saves the real console and not the
        // sink.
        GetConsole()->SetImplementation(previous);
        previous = nullptr;
        EXPECT_EQ(error, c.error);
        // Code 0 does not mean that an index was made: most of these cases give 0 and null. Only
        // the case with the base class yields a description, so it is picked out by its name.
        EXPECT_EQ(made != nullptr, c.error == 0 && std::string(c.what) == "a base class is taken");
        EXPECT_EQ(sink.out, c.console);
    }
}

// Three full-text indexes in one file. The first names no service and takes verity from its
// services section; the second names Finder directly; the third asks for implicit indexing of a
// number, which is refused.
TEST_F(IdxConfigTest, FullTextDefinitionsCarryTheirParameters) {
    UseFile("[schemata/Shop/indexes/text]\nfulltext = true\nmembers = name\nunique = 1\n"
            "extractor = generic\n"
            "[schemata/Shop/indexes/text/extractors/generic]\n"
            "includeType = A, B\nexcludeMember = x\nparameters = lang, missing\nlang = de\n"
            "[schemata/Shop/indexes/text/services/verity]\nparameters = depth\ndepth = 3\n"
            "[schemata/Shop/indexes/ages]\nfulltext = 1\nmembers = age\nservice = Finder\n"
            "[schemata/Shop/indexes/implicitAges]\nfulltext = 1\nmembers = age\n"
            "explicit = false\n");
    Capture();
    int error = -1;
    OdIndexDesc* text = Read("text", error);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(Text(text->GetDesc()->serviceName), "verity");
    OdIdxFulltextEntry* entry = Root(text)->AsIdxFulltextEntry();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(Text(entry->membername), "name");
    // No significance is configured for this member; the full-text entry comes out with 10.
    EXPECT_EQ(entry->GetSignificance(), 10);
    EXPECT_EQ(entry->IsUnique(), 0) << "unique means nothing to a full-text index";
    // The order is fixed: explicit and extractor first, then the keys of the extractor section,
    // then those of the service. A list gives one pair per item, so "A, B" becomes two includeType
    // pairs. "parameters" only names further keys to look up: lang is found as de, while missing
    // is reported and left out.
    EXPECT_EQ(Parameters(entry),
              (std::vector<std::string>{"explicit=false", "extractor=generic", "includeType=A",
                                        "includeType=B", "excludeMember=x", "lang=de",
                                        "depth=3"}));
    EXPECT_NE(sink.out.find("          Parameter missing not found\n"), std::string::npos);
    EXPECT_NE(sink.out.find("          Index service parameter depth\n"), std::string::npos);

    OdIndexDesc* ages = Read("ages", error);
    ASSERT_NE(ages, nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(Text(ages->GetDesc()->serviceName), "Finder");
    // age is a number, so explicit becomes true without being configured, while the text member
    // name above got false. The extractor falls back to generic.
    EXPECT_EQ(Parameters(Root(ages)->AsIdxFulltextEntry()),
              (std::vector<std::string>{"explicit=true", "extractor=generic"}));

    // A member that is no text can only be indexed on request.
    OdIndexDesc* implicitAges = Read("implicitAges", error);
    // An error and a usable description come back together here: the setting explicit = false is
    // reported as invalid, and the entry is still made with explicit=true.
    EXPECT_EQ(error, OdERR_IDX_SPEC_INVALID);
    ASSERT_NE(implicitAges, nullptr);
    EXPECT_EQ(Parameters(Root(implicitAges)->AsIdxFulltextEntry())[0], "explicit=true");
}

// Out-of-range values pass the reader and are stopped later: significance -1 and 100000 are read
// with error 0, and Prepare of the class then refuses them as too long a key. A value that is not
// a number, such as "ten", spoils neither step.
TEST_F(IdxConfigTest, HostileValuesAreReadButNeverMakeAnOversizedKey) {
    struct Case {
        const char* what;
        std::string lines;       // of schemata/Shop/indexes/<index>
        std::string memberLines; // of .../members/name
        bool read;               // a description comes out
        int prepared;            // the class's preparation with it
    };
    const Case cases[] = {
        {"negative significance", "members = name\n", "significance = -1\n", true,
         OdERR_IDX_KEY_TOO_LONG},
        {"huge significance", "members = name\n", "significance = 100000\n", true,
         OdERR_IDX_KEY_TOO_LONG},
        {"significance no number", "members = name\n", "significance = ten\n", true, 0},
        {"flags no flags", "members = name\nunique = maybe\nfulltext = perhaps\n",
         "lexicalOrder = 7\n", true, 0},
        {"only delimiters", "members = " + std::string(300, ',') + "\n", "", false, 0},
        {"member path of dots", "members = ...\n", "", false, 0},
        {"qualifier to nowhere", "members = Nowhere::name\n", "", false, 0},
    };
    // Serves as index name, class name and class number. It grows only when a description was
    // read, so the first four cases use 300 to 303 and the last three all use 304. That is no
    // clash, since each case has its own file and those three make no class.
    uint16_t number = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string index = "h" + std::to_string(number);
        UseFile("[schemata/Shop/indexes/" + index + "]\n" + c.lines + "[schemata/Shop/indexes/" +
                index + "/members/name]\n" + c.memberLines);
        int error = -1;
        OdIndexDesc* made = Read(index.c_str(), error, 0);
        EXPECT_EQ(error, 0);
        ASSERT_EQ(made != nullptr, c.read);
        if (!made) continue;
        const std::string className = "Hostile" + std::to_string(number);
        // A new class for each case, because an index appended to a shared class would still be
        // there when the next case is prepared.
        OdMetaPersClass* cls = Persistent(number++, className.c_str());
        Basic(cls, "name", OdT_STRING);
        // The description was read for Person and its definition links to that name, so it must be
        // pointed to the new class before it is appended there.
        made->GetDesc()->linkname = cls->typeName;
        made->Remember();  // the class takes one count, the test keeps its own
        ASSERT_EQ(cls->AppendIdxDesc(made), 0);
        EXPECT_EQ(cls->Prepare(), c.prepared);
        if (c.prepared == 0) {
            ASSERT_EQ(cls->GetNumIndexMPs(), 1u);
            OdIndexMP* path = nullptr;
            ASSERT_EQ(cls->GetIndexMP(path, 0), 0);
            EXPECT_LE(path->keyLength, 254);
        } else {
            // After the refused preparation the class must be left without any index path.
            EXPECT_EQ(cls->GetNumIndexMPs(), 0u);
        }
    }
}

// pos carries the place in the text from one call to the next, and a result other than 0 ends the
// loop. In ",,a" the delimiter at position 0 is skipped, the next one closes an empty token, and
// then comes a. A delimiter at the end, as in "a,", adds no empty token.
TEST(IdxConfigHelpers, NextTokenSplitsAtTheDelimiterAndTrims) {
    struct Case {
        const char* text;
        const char* delimiter;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {"a", ",", {"a"}},
        {" a , b ", ",", {"a", "b"}},
        {",a,b", ",", {"a", "b"}},
        {",,a", ",", {"", "a"}},  // only the delimiter at position 0 is skipped
        {"a,,b", ",", {"a", "", "b"}},
        {"a,", ",", {"a"}},
        {"", ",", {}},
        {"x; y", ";", {"x", "y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> tokens;
        OdString token;
        unsigned short pos = 0;
        while (NextToken(OdString(c.text), token, OdString(c.delimiter), pos) == 0) {
            tokens.push_back(Text(token));
            // Stops the loop if pos ever fails to advance; no case has more than three tokens.
            ASSERT_LT(tokens.size(), 10u);
        }
        EXPECT_EQ(tokens, c.tokens);
    }
}

// Both calls must return the same address, not just equal contents, and the identifier carries
// class 0 and version 0.
TEST(IdxConfigHelpers, TheInvalidClassIdentifierNamesNoClass) {
    const OdClassIdentifier* invalid = OdInvalidClassIdentifier();
    ASSERT_NE(invalid, nullptr);
    EXPECT_EQ(invalid, OdInvalidClassIdentifier()) << "one process-wide identifier";
    EXPECT_EQ(invalid->GetLocalClassId().GetClass(), 0);
    EXPECT_EQ(invalid->GetLocalClassId().GetVersion(), 0);
}

// The values lie on both sides of the limit: 42, 43 and 100 all give 42 blanks, and 0 gives an
// empty text.
TEST(IdxConfigHelpers, IndentStringGivesAtMost42Blanks) {
    for (int n : {0, 1, 6, 42, 43, 100}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(std::string(IndentString(n)), std::string(static_cast<size_t>(n > 42 ? 42 : n), ' '));
    }
}

// The list names I1 twice, an index with an unknown class, and Present, which the class already
// has. The failure of Unknown does not stop the reading of I2, but its code -2003 is what
// ReadAttributes returns at the end.
TEST_F(IdxConfigTest, UseIndexesAddsEachConfiguredIndexOnceAndGoesOnAfterAnError) {
    UseFile("[debug]\nattributes = 1\n"
            "[schemata/Shop/classes/Person]\nuseIndexes = I1, Unknown, I2, I1, Present\n"
            "[schemata/Shop/indexes/I1]\nmembers = name\n"
            "[schemata/Shop/indexes/I2]\nmembers = age\n"
            "[schemata/Shop/indexes/Unknown]\nclass = Nowhere\nmembers = name\n"
            "[schemata/Shop/indexes/Present]\nmembers = nothing\n");
    // Added before the attributes are read, so the name is already taken. The section for Present
    // in the file has an unresolvable member and would give no index if it were used.
    AddIndex(person, "Present", Member("age"));
    Capture();
    EXPECT_EQ(person->ReadAttributes(config.get(), &dict), -2003);
    std::vector<std::string> names;
    OdIndexDesc* index = nullptr;
    for (long i = 0; person->GetIdxDesc(index, i) == 0; ++i) names.push_back(Text(index->indexname));
    // The existing index stays first and new ones follow in the order of the list. The second I1
    // adds nothing.
    EXPECT_EQ(names, (std::vector<std::string>{"Present", "I1", "I2"}));
    // The message text is fetched from OdError, so the check does not depend on its wording.
    const std::string error = OdError(nullptr, nullptr, -2003, 1);
    // Searched as one unbroken piece, which proves that I2 is started directly after the error of
    // Unknown.
    EXPECT_NE(sink.out.find("    Index definition for Unknown\n"
                            "      class=Nowhere\n"
                            "        Error: class Nowhere is not defined\n"
                            "      Error -2003 occured : " + error + "\n"
                            "      ...continuing\n"
                            "    Index definition for I2\n"),
              std::string::npos)
        << sink.out;
    // No heading for Present means its section was passed over, not read and then dropped.
    EXPECT_EQ(sink.out.find("Index definition for Present"), std::string::npos);

    // The indexes prepare with the class: one path each.
    ASSERT_EQ(person->Prepare(), 0);
    EXPECT_EQ(person->GetNumIndexMPs(), 3u);
}

}  // namespace
