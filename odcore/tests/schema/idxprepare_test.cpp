// Preparing index definitions into member paths: significances, null_len and key lengths of
// each entry kind, the service maximum, "disable" with its trace line, index numbers and
// flags, the class hierarchy look-ups, and what a failing definition leaves behind.
#include <odcore/odclassdict.h>
#include <odcore/odidxdesc.h>
#include <odcore/odindexmp.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmemberpath.h>
#include <odcore/odmetahandle.h>
#include <odcore/odparams.h>

#include <odsys/smp_io.h>
#include <odtypes/odstring.h>
#include <odtypes/odtypeentry.h>
#include <odtypes/odtypemgr.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../query/indextest.h"  // CaptureSink
#include "idxclasstest.h"

namespace {

using IdxPrepareTest = IdxClassTest;

// Index entries are built by hand through the fixture's helpers, attached to a class with
// AddIndex, and turned into member paths by the class's Prepare. The tests then read back the
// three places where a result shows: the entry (significance, null_len, names), the index
// description (state) and the class (its list of paths). Some tests skip the class and call the
// entries or the look-up functions directly. Classes, indexes and entries must be complete before
// Prepare runs, because the expectations describe what that one call makes of them. Tests of trace
// output also swap the console for a local sink during preparation.
TEST_F(IdxPrepareTest, AStringMemberGetsSignificanceTenAndTheEmptyStringsLength) {
    // The length is asked for at run time and the expectations are written relative to it. It must
    // be above zero, otherwise a key length that left null_len out would look the same as a
    // correct one.
    const int16_t emptyLength = EmptyStringLength();
    ASSERT_GT(emptyLength, 0);
    struct Case {
        const char* what;
        uint16_t flags;
        int keyLength;
    };
    // Without a length of its own the entry counts 10. Collation doubles that part only and
    // null_len is added once, so the second case expects 2 * 10 + emptyLength, not 2 * (10 +
    // emptyLength).
    const Case cases[] = {
        {"plain", 0, 10 + emptyLength},
        {"code-set collation", OdIDX_COLLATE, 20 + emptyLength},
    };
    uint16_t number = 150;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string className = "Person" + std::to_string(number);
        OdMetaPersClass* person = Persistent(number++, className.c_str());
        Basic(person, "name", OdT_STRING);
        OdIdxMemberEntry* entry = Member("name", c.flags);
        OdIndexDesc* index = AddIndex(person, "byName", entry);

        ASSERT_EQ(person->Prepare(), 0);
        EXPECT_EQ(person->linkState, 2);
        // The significance stays 10 for the collated case too. The doubling shows up in the path's
        // keyLength and is not written back to the entry.
        EXPECT_EQ(entry->GetSignificance(), 10);
        EXPECT_EQ(entry->null_len, emptyLength);
        EXPECT_EQ(index->state, 2u);
        EXPECT_EQ(index->GetDesc()->serviceName, OdString(OdIDX_DEFAULT_SERVICE));
        EXPECT_EQ(entry->indexName, OdString("byName"));
        EXPECT_EQ(entry->serviceName, OdString(OdIDX_DEFAULT_SERVICE));

        const std::vector<OdIndexMP*> paths = Paths(person);
        ASSERT_EQ(paths.size(), 1u);
        ASSERT_NE(paths[0]->AsTypeMP(), nullptr);
        EXPECT_EQ(paths[0]->keyLength, c.keyLength);
        EXPECT_EQ(paths[0]->logicalIndexId, 1);
        EXPECT_EQ(paths[0]->ownerHandle, person->handle);
        EXPECT_EQ(paths[0]->GetIdxEntry(), entry);
        EXPECT_EQ(paths[0]->keyFlags & OdIDXMP_DUPLICATES, OdIDXMP_DUPLICATES);
    }
}

TEST_F(IdxPrepareTest, KeysLongerThanTheServiceMaximumAreRefusedNotCut) {
    const int emptyLength = EmptyStringLength();
    // The last three cases sit on the limit. A significance of 254 - emptyLength gives a key of
    // exactly 254, which is accepted, and one more gives 255, which is refused. The collated one
    // is halved and rounded up past the limit: with an emptyLength of 2 it would be 252 / 2 + 1 =
    // 127, doubled to 254, plus 2 = 256.
    struct Case {
        uint16_t significance;
        bool collate;
        int result;
    };
    // The built-in maximum is 254; a doubled significance counts in full.
    const Case cases[] = {
        {100, true, 0},
        {200, false, 0},
        {200, true, OdERR_IDX_KEY_TOO_LONG},
        {static_cast<uint16_t>(254 - emptyLength), false, 0},
        {static_cast<uint16_t>(255 - emptyLength), false, OdERR_IDX_KEY_TOO_LONG},
        {static_cast<uint16_t>((254 - emptyLength) / 2 + 1), true, OdERR_IDX_KEY_TOO_LONG},
    };
    uint16_t number = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.significance) + (c.collate ? " collated" : ""));
        const std::string className = "Person" + std::to_string(number);
        OdMetaPersClass* person = Persistent(number++, className.c_str());
        Basic(person, "name", OdT_STRING);
        // Length and flags share one 16-bit word, the length in the low bits, so a plain OR
        // combines them as long as the length does not reach the flag bits.
        OdIdxMemberEntry* entry =
            Member("name", static_cast<uint16_t>(c.significance | (c.collate ? OdIDX_COLLATE : 0)));
        OdIndexDesc* index = AddIndex(person, "byName", entry);
        EXPECT_EQ(person->Prepare(), c.result);
        // There is no partial outcome: either the path exists and the description is in state 2,
        // or no path exists and the description is back at, or still in, state 0.
        EXPECT_EQ(person->GetNumIndexMPs(), c.result == 0 ? 1u : 0u);
        EXPECT_EQ(index->state, c.result == 0 ? 2u : 0u);
        if (c.result == 0) {
            const int expected = c.significance * (c.collate ? 2 : 1) + emptyLength;
            EXPECT_EQ(Paths(person)[0]->keyLength, expected);
        } else {
            EXPECT_EQ(person->linkState, 1) << "a class with a broken index is not prepared";
        }
    }
}

// These entries belong to no class, so nothing fills in null_len and the test sets it by hand.
// They are not handed to a definition either, hence the Forget calls; only the outermost entry
// gets one, its sub-entries are not released separately.
TEST_F(IdxPrepareTest, KeyLengthsOfTheEntryKinds) {
    // Compound: the sum of its components' significance and null_len.
    OdIdxMemberEntry* first = Member("a", 20);
    OdIdxMemberEntry* second = Member("b", 30);
    second->null_len = 2;
    OdIdxCompoundEntry* compound = Compound({first, second});
    // Starting at 5 shows that AddKeyLength adds to the caller's running total instead of
    // replacing it. The components give 20 + 0 and 30 + 2, so the compound records 52 as its own
    // significance and the total becomes 5 + 52 = 57.
    short total = 5;
    EXPECT_EQ(compound->AddKeyLength(total), 0);
    EXPECT_EQ(compound->GetSignificance(), 52);
    EXPECT_EQ(total, 57);
    compound->Forget();

    // A member entry without significance counts 10; a full-text entry always 8.
    OdIdxMemberEntry* plain = Member("c");
    plain->null_len = 3;
    total = 0;
    EXPECT_EQ(plain->AddKeyLength(total), 0);
    EXPECT_EQ(total, 13);
    EXPECT_EQ(plain->GetSignificance(), 10);
    plain->Forget();
    auto* fulltext = new OdIdxFulltextEntry();
    // The 77 is there to be ignored: the length reads as 8 whatever was stored in the low bits,
    // while the unique flag in the same word must survive.
    fulltext->significance = OdIDX_UNIQUE | 77;
    total = 0;
    EXPECT_EQ(fulltext->AddKeyLength(total), 0);
    EXPECT_EQ(total, 8);
    EXPECT_EQ(fulltext->GetSignificance(), 8);
    EXPECT_EQ(fulltext->IsUnique(), 1);
    fulltext->Forget();

    // A class entry takes its sub-entry's length.
    auto* step = new OdIdxClassEntry();
    OdIdxMemberEntry* inner = Member("city", 12);
    inner->null_len = 4;
    step->SetSubEntry(inner);
    total = 1;
    EXPECT_EQ(step->AddKeyLength(total), 0);
    // The class entry has no length of its own, it records 12 + 4 from the sub-entry, and the
    // total goes from 1 to 17.
    EXPECT_EQ(step->GetSignificance(), 16);
    EXPECT_EQ(total, 17);
    step->Forget();

    // A compound longer than the maximum (254 for an entry of no database), also one whose
    // components' lengths would wrap around 16 bits.
    OdIdxCompoundEntry* wide = Compound({Member("a", 200), Member("b", 55)});
    total = 0;
    // 200 + 55 = 255 is one above the maximum. After a refusal the compound's significance is 0,
    // so no length of a rejected key stays behind.
    EXPECT_EQ(wide->AddKeyLength(total), OdERR_IDX_KEY_TOO_LONG);
    EXPECT_EQ(wide->GetSignificance(), 0);
    wide->Forget();
    OdIdxCompoundEntry* wrapping = Compound({});
    // 8191 is 0x1FFF, the largest length below the bit 0x2000. Held in a signed 16-bit total,
    // 65528 would read as -8 and pass a check against 254, so the sum has to be compared before it
    // is narrowed.
    for (int i = 0; i < 8; ++i) ASSERT_EQ(wrapping->Append(Member("m", 8191)), 0);  // 65528
    total = 0;
    EXPECT_EQ(wrapping->AddKeyLength(total), OdERR_IDX_KEY_TOO_LONG);
    EXPECT_EQ(wrapping->GetSignificance(), 0);
    wrapping->Forget();
}

TEST_F(IdxPrepareTest, ACompoundPathHasOneComponentPerEntryAndTheSumAsSignificance) {
    const int emptyLength = EmptyStringLength();
    OdMetaPersClass* person = Persistent(150, "Person");
    Basic(person, "age", OdT_LONG);
    Basic(person, "name", OdT_STRING);
    OdIdxMemberEntry* age = Member("age");
    OdIdxMemberEntry* name = Member("name", OdIDX_DESCENDING | 30);
    OdIdxCompoundEntry* compound = Compound({age, name});
    compound->SetUnique();
    // This index takes position 0 so that the compound gets id 2. With the compound alone, an id
    // that is simply 1 could not be told from one derived from the position.
    AddIndex(person, "first", Member("name"));
    AddIndex(person, "byAgeAndName", compound);
    ASSERT_EQ(person->Prepare(), 0);

    // A number without a stated length counts with its disk length rather than the 10 used for
    // strings. The type manager supplies the value so that the expectation follows the type's
    // storage format.
    const int32_t longLength = dict.GetTypeMgr()->DiskLenGet(OdT_LONG, nullptr, 1, 1, 8);
    EXPECT_EQ(age->GetSignificance(), longLength);
    EXPECT_EQ(compound->GetSignificance(), longLength + 30 + emptyLength);
    const std::vector<OdIndexMP*> paths = Paths(person);
    ASSERT_EQ(paths.size(), 2u);
    OdIndexCompoundMP* path = paths[1]->AsCompoundMP();
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->logicalIndexId, 2) << "1 + the position of its index description";
    EXPECT_EQ(path->keyFlags & OdIDXMP_DUPLICATES, 0) << "unique";
    ASSERT_EQ(path->GetNumComponents(), 2);
    OdIndexMP* part = nullptr;
    ASSERT_EQ(path->GetComponent(part, 1), 0);
    EXPECT_EQ(part->GetIdxEntry(), name);
    // A component carries the id of the whole index. It is not numbered by its place in the
    // compound, although this one is the second component and would also be 2 by that count.
    EXPECT_EQ(part->logicalIndexId, 2);
    EXPECT_EQ(part->orderFlags & OdIDXMP_DESCENDING, OdIDXMP_DESCENDING);
    EXPECT_EQ(part->keyLength, 30 + emptyLength);
    EXPECT_EQ(name->serviceName, OdString(OdIDX_DEFAULT_SERVICE));
    EXPECT_EQ(paths[0]->logicalIndexId, 1);
}

TEST_F(IdxPrepareTest, ADottedPathBuildsAClassPathWithItsSubPath) {
    const int emptyLength = EmptyStringLength();
    OdMetaClass* address = MakeClass(160, "Address", false);
    Basic(address, "city", OdT_STRING);
    OdMetaPersClass* person = Persistent(150, "Person");
    Embedded(person, "addr", address);
    auto* step = new OdIdxClassEntry();
    step->membername = OdString("addr");
    OdIdxMemberEntry* city = Member("city");
    step->SetSubEntry(city);
    AddIndex(person, "byCity", step);
    ASSERT_EQ(person->Prepare(), 0);

    // The embedded step adds nothing to the key: its significance is the string's default 10 plus
    // null_len, taken over from the "city" entry.
    EXPECT_EQ(step->GetSignificance(), 10 + emptyLength);
    const std::vector<OdIndexMP*> paths = Paths(person);
    ASSERT_EQ(paths.size(), 1u);
    OdIndexClassMP* path = paths[0]->AsClassMP();
    ASSERT_NE(path, nullptr);
    ASSERT_NE(path->subPath, nullptr);
    EXPECT_EQ(path->subPath->GetIdxEntry(), city);
    // The sub-path repeats the id of the outer path and points back to it through parent. Asked
    // for its name, the outer path joins its member and that of the sub-path with a dot.
    EXPECT_EQ(path->subPath->logicalIndexId, 1);
    EXPECT_EQ(path->subPath->parent, path);
    OdString name;
    path->GetPathName(name);
    EXPECT_EQ(name, OdString("addr.city"));
}

TEST_F(IdxPrepareTest, DefinitionsThatCannotBePrepared) {
    struct Case {
        const char* what;
        const char* member;
        const char* linkname;
        int classResult;  // what the class's preparation answers
    };
    const Case cases[] = {
        // Indexes whose member or class is missing are passed over.
        {"unknown member", "nothing", nullptr, 0},
        {"class not among the bases", "name", "Elsewhere", 0},
        // A member entry on an embedded class cannot make a key.
        {"member entry on a class member", "addr", nullptr, OdERR_IDX_CLASS_PATH},
    };
    uint16_t number = 150;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string addressName = "Address" + std::to_string(number);
        // The offset keeps the embedded classes' numbers apart from the persistent ones: 650 to
        // 652 against 150 to 152 in the three rounds.
        OdMetaClass* address =
            MakeClass(static_cast<uint16_t>(number + 500), addressName.c_str(), false);
        Basic(address, "city", OdT_STRING);
        const std::string className = "Person" + std::to_string(number);
        OdMetaPersClass* person = Persistent(number++, className.c_str());
        Basic(person, "name", OdT_STRING);
        Embedded(person, "addr", address);
        // The good index is added first, so its path already exists when the bad one is reached.
        // That is what lets the count below tell an index passed over (1 path left) from a failure
        // that discards everything (0).
        AddIndex(person, "good", Member("name"));
        OdIndexDesc* index = AddIndex(person, "bad", Member(c.member), c.linkname);
        EXPECT_EQ(person->Prepare(), c.classResult);
        EXPECT_EQ(index->state, 0u);
        // A failure drops the paths already made; a passed-over index keeps the others.
        EXPECT_EQ(person->GetNumIndexMPs(), c.classResult == 0 ? 1u : 0u);
    }

    OdIndexDesc empty;
    // With neither a definition nor a class, the missing definition is what gets reported, and the
    // null class does no harm on that way out.
    EXPECT_EQ(empty.Prepare(nullptr), OdERR_IDX_NO_DEFINITION);
    EXPECT_EQ(empty.state, 0u);
}

TEST_F(IdxPrepareTest, AContainerMakesAnIndexOfItsOwnButNoCompoundComponent) {
    // A set of dates kept in the object.
    auto* dates = new OdMetaTypeSet();
    dates->descid = OdClassId(170, 1);
    dates->typeName = OdString("OdDateLSet");
    dates->typeId = OdT_DATE;
    dates->itemaccmeth = 1;
    dates->dictBinding = &dict;
    ASSERT_EQ(list.AddDesc(dates), 0);
    // The set is not prepared here. Its state is put directly to 2, the value a successful Prepare
    // leaves on a class.
    dates->linkState = 2;
    auto containerOf = [&](OdMetaClass* cls) {
        auto* m = new OdContainerMember();
        m->membername = OdString("dates");
        m->linkname = dates->typeName;
        m->linkedType = dates->handle;
        m->accmeth = 1;
        m->linkState = 1;
        m->dictBinding = &dict;
        members.push_back(m);
        EXPECT_EQ(cls->AppendMember(m), 0);
    };

    OdMetaPersClass* single = Persistent(150, "Single");
    containerOf(single);
    AddIndex(single, "byDate", Member("dates"));
    ASSERT_EQ(single->Prepare(), 0);
    ASSERT_EQ(single->GetNumIndexMPs(), 1u);
    EXPECT_EQ(Paths(single)[0]->keyFlags & OdIDXMP_CONTAINER, OdIDXMP_CONTAINER);

    OdMetaPersClass* pair = Persistent(151, "Pair");
    Basic(pair, "name", OdT_STRING);
    containerOf(pair);
    OdIndexDesc* index = AddIndex(pair, "byNameAndDate", Compound({Member("name"), Member("dates")}));
    // Unlike an unknown member, a container inside a compound is an error of the class's
    // preparation, not an index to pass over. The "name" component is valid by itself but yields
    // no path either.
    EXPECT_EQ(pair->Prepare(), OdERR_IDX_SPEC_INVALID);
    EXPECT_EQ(pair->GetNumIndexMPs(), 0u);
    EXPECT_EQ(index->state, 0u);
}


// The search goes from the class section under the index, to the index, to the service, and stops
// at the first "disable" it meets, whatever its value. A "false" is therefore an answer and not a
// reason to look further: "false" for the class beats "true" for the index, and "0" for the index
// beats "1" for the service.
TEST_F(IdxPrepareTest, DisableIsTakenFromTheMostSpecificSectionThatHasIt) {
    struct Case {
        const char* what;
        const char* perClass;    // schemata/Shop/indexes/byName/classes/Person
        const char* perIndex;    // schemata/Shop/indexes/byName
        const char* perService;  // schemata/Shop/services/ZIV-Index-Service
        bool disabled;
    };
    const Case cases[] = {
        {"nowhere", nullptr, nullptr, nullptr, false},
        {"index", nullptr, "true", nullptr, true},
        {"class overrides index", "false", "true", nullptr, false},
        {"class", "1", nullptr, "0", true},
        {"service", nullptr, nullptr, "true", true},
        {"index false before service", nullptr, "0", "1", false},
    };
    Set("index", "1", {"debug"});
    uint16_t number = 150;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has sections of its own: its own index and service names.
        const std::string index = "i" + std::to_string(number);
        const std::string service = "svc" + std::to_string(number);
        const std::string className = "Person" + std::to_string(number);
        const char* absent = "other";  // a key that is not "disable" keeps each section present
        // Sections without the key are created all the same, which proves that the search depends
        // on the key and not on whether a section exists.
        Set(c.perClass ? "disable" : absent, c.perClass ? c.perClass : "1",
            {"schemata", "Shop", "indexes", index.c_str(), "classes", className.c_str()});
        Set(c.perIndex ? "disable" : absent, c.perIndex ? c.perIndex : "1",
            {"schemata", "Shop", "indexes", index.c_str()});
        Set(c.perService ? "disable" : absent, c.perService ? c.perService : "1",
            {"schemata", "Shop", "services", service.c_str()});
        OdMetaPersClass* person = Persistent(number++, className.c_str());
        Basic(person, "name", OdT_STRING);
        OdIndexDesc* made = AddIndex(person, index.c_str(), Member("name"));
        made->GetDesc()->serviceName = OdString(service.c_str());

        CaptureSink sink;
        // The sink lives for one round of the loop, so the previous console has to be put back
        // before the round ends, or later output would go to a destroyed object.
        _smp_io* previous = GetConsole()->SetImplementation(&sink);
        const int rc = person->Prepare();
        GetConsole()->SetImplementation(previous);
        EXPECT_EQ(rc, 0);
        // Being disabled is not a failure. The description still reaches state 2 and Prepare
        // returns 0; only the path is left out.
        EXPECT_EQ(made->state, 2u);
        EXPECT_EQ(person->GetNumIndexMPs(), c.disabled ? 0u : 1u);
        EXPECT_EQ(sink.out, "Index " + index + " of class " + className + " on service " + service + " " +
                                (c.disabled ? "is disabled" : "is prepared") + "\n");
    }
}

TEST_F(IdxPrepareTest, TheTraceNamesAFailureAndIsSilentWithoutTheDebugKey) {
    OdMetaPersClass* quiet = Persistent(150, "Quiet");
    Basic(quiet, "name", OdT_STRING);
    // 250 leaves 4 of the maximum 254, so this definition fails only while the empty string's
    // null_len is greater than 4.
    AddIndex(quiet, "wide", Member("name", 250));
    CaptureSink sink;
    // One sink serves both classes, so the exact match at the end also shows that the quiet class
    // added nothing. Use EXPECT and not ASSERT until the console is restored: a failing ASSERT
    // returns at once and would leave the console pointing at a dead local.
    _smp_io* previous = GetConsole()->SetImplementation(&sink);
    EXPECT_EQ(quiet->Prepare(), OdERR_IDX_KEY_TOO_LONG);
    EXPECT_EQ(sink.out, "");

    Set("index", "2", {"debug"});
    // The trace level has been read while the first class was prepared, so the new key takes
    // effect only after this reset.
    OdResetIndexTraceLevel();
    OdMetaPersClass* loud = Persistent(151, "Loud");
    Basic(loud, "name", OdT_STRING);
    AddIndex(loud, "wide", Member("name", 250));
    EXPECT_EQ(loud->Prepare(), OdERR_IDX_KEY_TOO_LONG);
    GetConsole()->SetImplementation(previous);
    EXPECT_EQ(sink.out, "Index wide of class Loud on service ZIV-Index-Service fails with -2062\n");
}

// Derived has the bases First and Second, and First has the base Top. The look-up goes Derived,
// First, Top, so "a" and "t" are found, while "b" in Second is not, although Second is a direct
// base.
TEST_F(IdxPrepareTest, MembersAreFoundAlongTheFirstBasesOnly) {
    OdMetaPersClass* top = Persistent(150, "Top");
    OdTypeMember* inTop = Basic(top, "t", OdT_LONG);
    OdMetaPersClass* first = Persistent(151, "First");
    OdTypeMember* inFirst = Basic(first, "a", OdT_LONG);
    Derive(first, top);
    OdMetaPersClass* second = Persistent(152, "Second");
    Basic(second, "b", OdT_LONG);
    OdMetaPersClass* derived = Persistent(153, "Derived");
    OdTypeMember* own = Basic(derived, "own", OdT_STRING);
    Derive(derived, first);
    Derive(derived, second);
    // Preparation comes before the look-ups because they also answer with an entry of the prepared
    // layout. "late" below is appended after this call and so has no such entry.
    ASSERT_EQ(derived->Prepare(), 0);

    struct Case {
        const char* name;
        OdMember* member;
    };
    const Case cases[] = {{"own", own}, {"a", inFirst}, {"t", inTop}, {"b", nullptr},
                          {"none", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OdMember* member = nullptr;
        OdMemberParam* param = nullptr;
        const int rc = FindMemberInHierarchy(derived, derived, OdString(c.name), member, param);
        EXPECT_EQ(rc, c.member ? 0 : OdERR_IDX_MEMBER_NOT_FOUND);
        EXPECT_EQ(member, c.member);
        if (c.member) {
            ASSERT_NE(param, nullptr);
            EXPECT_EQ(param->member, c.member) << "the entry of the derived class's layout";
        }
    }

    // A member of the class that neither layout holds is found but has no entry.
    OdTypeMember* late = Basic(derived, "late", OdT_LONG);
    OdMember* member = nullptr;
    OdMemberParam* param = nullptr;
    EXPECT_EQ(FindMemberInHierarchy(derived, derived, OdString("late"), member, param),
              OdERR_IDX_MEMBER_NOT_FOUND);
    // The member is handed back even though the result is an error. Callers have to go by the
    // return code, since a non-null member does not mean that its layout entry exists.
    EXPECT_EQ(member, late);
    EXPECT_EQ(param, nullptr);

    // An index of the derived class on a member of the second base is passed over.
    OdIndexDesc* index = AddIndex(derived, "byB", Member("b"));
    // Preparing the description directly shows the code that the class's own Prepare turns into 0
    // when it passes over an index with an unknown member.
    EXPECT_EQ(index->Prepare(derived), OdERR_IDX_MEMBER_NOT_FOUND);
    EXPECT_EQ(index->state, 0u);
}

TEST_F(IdxPrepareTest, ClassesAreFoundDepthFirstInBaseOrder) {
    OdMetaClass* shared = MakeClass(150, "Shared");
    OdMetaClass* b1 = MakeClass(151, "B1");
    Derive(b1, shared);
    OdMetaClass* b2 = MakeClass(152, "B2");
    // The name now occurs twice, one level down in b2 and two levels down under b1. A search by
    // levels would return b2; going to the bottom of the first base before trying the second
    // returns shared.
    b2->typeName = OdString("Shared");  // the same name as the base of b1
    OdMetaClass* cls = MakeClass(153, "C");
    Derive(cls, b1);
    Derive(cls, b2);
    EXPECT_EQ(FindClassInHierarchy(cls, OdString("C")), cls);
    EXPECT_EQ(FindClassInHierarchy(cls, OdString("Shared")), shared);
    EXPECT_EQ(FindClassInHierarchy(cls, OdString("B1")), b1);
    EXPECT_EQ(FindClassInHierarchy(cls, OdString("None")), nullptr);
    // A null class ends the search with null, and registering nothing counts as success, so
    // neither call needs a check in front of it.
    EXPECT_EQ(FindClassInHierarchy(nullptr, OdString("C")), nullptr);
    EXPECT_EQ(RegisterIndexMP(nullptr, nullptr), 0);
}

TEST_F(IdxPrepareTest, AnIndexOfABaseCoversTheDerivedClass) {
    OdMetaPersClass* base = Persistent(150, "Base");
    Basic(base, "name", OdT_STRING);
    OdMetaPersClass* derived = Persistent(151, "Derived");
    Basic(derived, "extra", OdT_LONG);
    Derive(derived, base);
    AddIndex(base, "byName", Member("name"));
    // Only the derived class is prepared here, yet the base has its path afterwards: preparing a
    // class brings its base along, and the base's paths are then cloned.
    ASSERT_EQ(derived->Prepare(), 0);
    ASSERT_EQ(base->GetNumIndexMPs(), 1u);
    ASSERT_EQ(derived->GetNumIndexMPs(), 1u) << "a clone of the base's path";
    OdIndexMP* path = Paths(derived)[0];
    // The clone keeps the class that defined the index as owner, while the class handle names the
    // class the path was made for.
    EXPECT_EQ(path->ownerHandle, base->handle);
    EXPECT_EQ(path->GetClassHandle(), derived->handle);
    EXPECT_EQ(path->logicalIndexId, 1);

    // An index of the derived class defined on the base's member.
    OdMetaPersClass* other = Persistent(152, "Other");
    Derive(other, base);
    AddIndex(other, "byBaseName", Member("name"), "Base");
    ASSERT_EQ(other->Prepare(), 0);
    const std::vector<OdIndexMP*> paths = Paths(other);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[1]->ownerHandle, other->handle);
    // Both paths of "Other" have id 1, because positions are counted within the descriptions of
    // the defining class. An id identifies an index only together with ownerHandle. The inherited
    // path comes first in the list, the class's own second.
    EXPECT_EQ(paths[1]->logicalIndexId, 1);
}

// Without the "explicit" parameter the member's type decides: the string is not explicit, the
// number is. The parameter overrides this in both directions.
TEST_F(IdxPrepareTest, FullTextEntriesCountEightAndKnowWhenTheyAreExplicit) {
    struct Case {
        const char* what;
        uint8_t typeId;
        const char* explicitValue;  // null: no such parameter
        bool isExplicit;
    };
    const Case cases[] = {
        {"a text, by default", OdT_STRING, nullptr, false},
        {"a number, by default", OdT_LONG, nullptr, true},
        {"a text asked for", OdT_STRING, "true", true},
        {"a number told otherwise", OdT_LONG, "false", false},
    };
    uint16_t number = 150;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string className = "Doc" + std::to_string(number);
        OdMetaPersClass* doc = Persistent(number++, className.c_str());
        Basic(doc, "text", c.typeId);
        auto* entry = new OdIdxFulltextEntry();
        entry->membername = OdString("text");
        // The 3 must have no effect, as preparation still has to report 8.
        entry->SetSignificance(3);
        if (c.explicitValue) {
            ASSERT_EQ(entry->AppendParameter(OdString("explicit"), OdString(c.explicitValue), 0), 0);
        }
        ASSERT_EQ(entry->AppendParameter(OdString("extractor"), OdString("generic"), 0), 0);
        AddIndex(doc, "words", entry);
        ASSERT_EQ(doc->Prepare(), 0);
        EXPECT_EQ(entry->GetSignificance(), 8);
        std::vector<OdIndexMP*> paths = Paths(doc);
        ASSERT_EQ(paths.size(), 1u);
        OdIndexFulltextMP* path = paths[0]->AsFulltextMP();
        ASSERT_NE(path, nullptr);
        EXPECT_EQ((path->fulltextFlags & OdIDXMP_EXPLICIT) != 0, c.isExplicit);
        EXPECT_EQ(path->parameters, entry->parameters);
        EXPECT_NE(path->keyExtractor, nullptr) << "the kernel's generic extractor";
        ASSERT_NE(path->memberPath, nullptr);
        EXPECT_EQ(path->memberPath->GetNumElements(), 1u);
        EXPECT_EQ(path->logicalIndexId, 1);
    }

    // An extractor nobody registered is reported under [debug] "fulltext".
    Set("fulltext", "1", {"debug"});
    OdMetaPersClass* doc = Persistent(number, "Letters");
    Basic(doc, "text", OdT_STRING);
    auto* entry = new OdIdxFulltextEntry();
    entry->membername = OdString("text");
    ASSERT_EQ(entry->AppendParameter(OdString("extractor"), OdString("rare"), 0), 0);
    AddIndex(doc, "words", entry);
    CaptureSink sink;
    _smp_io* previous = GetConsole()->SetImplementation(&sink);
    // An unregistered extractor does not stop preparation: the path is made, its keyExtractor
    // stays null, and the trace line is the only sign. Code that uses a full-text path has to
    // expect that null.
    EXPECT_EQ(doc->Prepare(), 0);
    GetConsole()->SetImplementation(previous);
    EXPECT_EQ(sink.out, "IndexKeyExtractor rare is not available for use in Letters\n");
    ASSERT_EQ(doc->GetNumIndexMPs(), 1u);
    EXPECT_EQ(Paths(doc)[0]->keyExtractor, nullptr);
}

TEST(IdxEntryFlags, SignificanceKeepsTheFlagsAndClonesKeepAllButNullLen) {
    OdIdxMemberEntry entry;
    entry.SetUnique();
    entry.SetDescending();
    // 0x2005 is 0x2000 + 5. The upper bit has to be cut off and the flags set before must stay,
    // which leaves a length of 5 with unique and descending still on.
    entry.SetSignificance(0x2005);
    EXPECT_EQ(entry.GetSignificance(), 5);
    EXPECT_EQ(entry.IsUnique(), 1);
    EXPECT_EQ(entry.IsDescending(), 1);
    EXPECT_EQ(entry.UseCodeset(), 0);
    EXPECT_EQ(entry.significance, OdIDX_UNIQUE | OdIDX_DESCENDING | 5);
    entry.SetUseCodeset();
    entry.ClearDescending();
    EXPECT_EQ(entry.significance, OdIDX_UNIQUE | OdIDX_COLLATE | 5);

    entry.membername = OdString("name");
    entry.indexName = OdString("byName");
    entry.serviceName = OdString("svc");
    entry.null_len = 6;
    // The clone is a separate object released with Forget, whereas the original lives on the stack
    // and must not be.
    OdIdxEntry* clone = entry.Clone();
    ASSERT_NE(clone, nullptr);
    ASSERT_NE(clone->AsIdxMemberEntry(), nullptr);
    EXPECT_EQ(clone->significance, entry.significance);
    EXPECT_EQ(clone->indexName, entry.indexName);
    EXPECT_EQ(clone->serviceName, entry.serviceName);
    EXPECT_EQ(clone->AsIdxMemberEntry()->membername, entry.membername);
    // null_len is a result of preparation, not part of the definition, so a clone starts at 0 and
    // gets its own value when it is prepared.
    EXPECT_EQ(clone->AsIdxMemberEntry()->null_len, 0);
    clone->Forget();

    // An entry of no database reports the built-in maximum.
    EXPECT_EQ(entry.GetMaxKeyLength(), 254);
}

}  // namespace
