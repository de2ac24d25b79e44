// Link errors of a dictionary: the checks that mark descriptions and members, the error objects
// and their ownership, the texts with their replaceable formats (placeholders counted when a
// format is set; names of any length), and moving errors between managers.
#include <odcore/odclassdict.h>
#include <odcore/odidxdesc.h>
#include <odcore/odlinkerror.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// A null StrGet() becomes an empty string here, because building a std::string from a null pointer
// is undefined behaviour.
std::string Text(const OdString& s) { return s.StrGet() ? s.StrGet() : ""; }

// The process-wide formats are put back after each test.
class LinkErrorTest : public ::testing::Test {
protected:
    // Runs after each test and is also called directly inside
    // FormatsAcceptOnlyCountedStringPlaceholders to get back to known texts halfway. It must
    // therefore stay repeatable and touch only the formats, since the errors already in mgr are
    // still used afterwards.
    void TearDown() override {
        OdLinkError::SetBaseErrorString(OdString("Class: %s"));
        OdLinkErrorReferent::SetErrorString(OdString(", undefined type: %s"));
        OdLinkErrorReferent::SetErrorMemberString(OdString(", member: %s"));
        OdLinkErrorIndex::SetErrorString(OdString(", undefined index: %s"));
        OdLinkErrorRefToDelDesc::SetErrorString(
            OdString("Class <%s> has a reference to deleted class <%s>"));
        OdLinkErrorInherit::SetErrorString(OdString(", undefined base class: %s"));
    }

    // The caller holds the new description and gives it up with Forget(). Its dictBinding is left
    // as constructed, so a test that wants a qualified name has to set it.
    static OdMetaPersClass* Class(const char* name) {
        auto* cls = new OdMetaPersClass();
        cls->typeName = OdString(name);
        return cls;
    }
    // A null result can be a stored null entry or a failed Get. The two are told apart by the
    // expectation on the return code, which reports a failure only for a bad position.
    OdLinkError* At(int position) {
        OdLinkError* error = nullptr;
        EXPECT_EQ(mgr.Get(error, position), 0);
        return error;
    }

    OdLinkErrorMgr mgr;
};

TEST_F(LinkErrorTest, ChecksMarkTheFirstFailureOnly) {
    OdMetaPersClass a;
    OdMetaPersClass b;
    a.typeName = OdString("A");
    b.typeName = OdString("B");
    OdMetaNonPersClass embedded;
    OdMetaPersClassSet set;
    OdMetaOnDemand ref;
    OdMetaTypeSet values;
    struct Case {
        const char* what;
        // The lambdas capture the descriptions above by reference and take the description to mark
        // as an argument, so each check can run once on a clean description and once on a marked
        // one.
        std::function<void(OdLinkErrorMgr&, OdMetaType*)> check;
        int expected;  // 0: no mark
    };
    // The rows pin the rules apart. A null current link passes CheckLinkedTo, but a null
    // description fails CheckKind. The identifiers of OdMetaClass and OdMetaContainer stand for
    // groups: persistent and embedded classes both pass as a class. A concrete identifier needs an
    // exact match, so a persistent class fails where an embedded one is wanted.
    const Case cases[] = {
        {"unique: same description", [&](OdLinkErrorMgr& m, OdMetaType* t) { m.CheckUnique(t, t); }, 0},
        {"unique: another one", [&](OdLinkErrorMgr& m, OdMetaType* t) { m.CheckUnique(t, &b); }, -2081},
        {"linked to: no current", [&](OdLinkErrorMgr& m, OdMetaType* t) { m.CheckLinkedTo(t, nullptr, &a); }, 0},
        {"linked to: the wanted", [&](OdLinkErrorMgr& m, OdMetaType* t) { m.CheckLinkedTo(t, &a, &a); }, 0},
        {"linked to: another", [&](OdLinkErrorMgr& m, OdMetaType* t) { m.CheckLinkedTo(t, &b, &a); }, -2082},
        {"link name: equal", [&](OdLinkErrorMgr& m, OdMetaType* t) { m.CheckLinkName(t, &a, OdString("A")); }, 0},
        {"link name: differs", [&](OdLinkErrorMgr& m, OdMetaType* t) { m.CheckLinkName(t, &a, OdString("B")); }, -2083},
        {"kind class: persistent", [&](OdLinkErrorMgr& m, OdMetaType* t) { m.CheckKind(t, &a, OdMetaClass::ClassIdentifier); }, 0},
        {"kind class: embedded", [&](OdLinkErrorMgr& m, OdMetaType* t) { m.CheckKind(t, &embedded, OdMetaClass::ClassIdentifier); }, 0},
        {"kind class: a set", [&](OdLinkErrorMgr& m, OdMetaType* t) { m.CheckKind(t, &set, OdMetaClass::ClassIdentifier); }, -2084},
        {"kind class: none", [&](OdLinkErrorMgr& m, OdMetaType* t) { m.CheckKind(t, nullptr, OdMetaClass::ClassIdentifier); }, -2084},
        {"kind container: value set", [&](OdLinkErrorMgr& m, OdMetaType* t) { m.CheckKind(t, &values, OdMetaContainer::ClassIdentifier); }, 0},
        {"kind container: lazy reference", [&](OdLinkErrorMgr& m, OdMetaType* t) { m.CheckKind(t, &ref, OdMetaContainer::ClassIdentifier); }, -2084},
        {"kind exact: equal", [&](OdLinkErrorMgr& m, OdMetaType* t) { m.CheckKind(t, &ref, OdMetaOnDemand::ClassIdentifier); }, 0},
        {"kind exact: persistent class for embedded", [&](OdLinkErrorMgr& m, OdMetaType* t) { m.CheckKind(t, &a, OdMetaNonPersClass::ClassIdentifier); }, -2084},
        {"version: equal", [&](OdLinkErrorMgr& m, OdMetaType* t) { m.CheckVersion(t, &a, a.descid); }, 0},
        {"version: another", [&](OdLinkErrorMgr& m, OdMetaType* t) { m.CheckVersion(t, &a, OdClassId(120, 3)); }, -2085},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new description for each row, because a mark is never replaced and one left from an
        // earlier row would hide this row's result.
        OdMetaOnDemand marked;
        c.check(mgr, &marked);
        EXPECT_EQ(marked.linkErrors, c.expected);
        // A description marked before keeps its first mark.
        OdMetaOnDemand early;
        // Rows that fail with another code show that a later failure does not overwrite -2083, and
        // rows that expect 0 show that a passing check does not reset it.
        early.linkErrors = -2083;
        c.check(mgr, &early);
        EXPECT_EQ(early.linkErrors, -2083);
    }
    // The table compared a.descid with itself. Here the id is set and compared with a separately
    // built 120v2, so equality has to go by value.
    a.descid = OdClassId(120, 2);
    OdMetaOnDemand marked;
    mgr.CheckVersion(&marked, &a, OdClassId(120, 2));
    EXPECT_EQ(marked.linkErrors, 0);
    EXPECT_EQ(mgr.GetCount(), 0u) << "checks make no error objects";
}

// The same checks take a member as well and then write its linkError, under the same rule that the
// first failure stays.
TEST_F(LinkErrorTest, MemberChecksMarkTheMember) {
    OdMetaPersClass a;
    a.typeName = OdString("A");
    OdMetaTypeSet values;
    OdOnDemandMember member;
    mgr.CheckLinkedTo(&member, nullptr, &a);
    EXPECT_EQ(member.linkError, 0);
    mgr.CheckKind(&member, &values, OdMetaClass::ClassIdentifier);
    EXPECT_EQ(member.linkError, -2084);
    // The names "A" and "B" differ, which gives -2083 on an unmarked member, as `other` shows
    // below. This member already has -2084 from the kind check and keeps it.
    mgr.CheckLinkName(&member, &a, OdString("B"));
    EXPECT_EQ(member.linkError, -2084);

    OdOnDemandMember other;
    mgr.CheckLinkName(&other, &a, OdString("B"));
    EXPECT_EQ(other.linkError, -2083);
}

// Both checks want a field to be unset: LinkOdReg for the one, linkname for the other. Each
// reports a set field as -2086, and a kind without such a field passes unmarked.
TEST_F(LinkErrorTest, LinkRegAndLinkNameChecksAskTheKindsThatHaveThem) {
    OdMetaOnDemandSet refs;
    mgr.CheckLinkReg(&refs);
    EXPECT_EQ(refs.linkErrors, 0);
    refs.LinkOdReg = OdClassId(130, 1);
    mgr.CheckLinkReg(&refs);
    EXPECT_EQ(refs.linkErrors, -2086);

    OdMetaBasicType basic;  // records no linked class
    mgr.CheckLinkReg(&basic);
    mgr.CheckLinkNameEmpty(&basic);
    EXPECT_EQ(basic.linkErrors, 0);

    // Needs a description of its own: refs already has -2086, the same code the name check gives,
    // so a mark there would prove nothing.
    OdMetaContainerSet boxes;
    mgr.CheckLinkNameEmpty(&boxes);
    EXPECT_EQ(boxes.linkErrors, 0);
    boxes.linkname = OdString("Box");
    mgr.CheckLinkNameEmpty(&boxes);
    EXPECT_EQ(boxes.linkErrors, -2086);
}

TEST_F(LinkErrorTest, MakeErrorKeepsCopiesAndAppendsNullWhenPartsAreMissing) {
    OdMetaPersClass* owner = Class("Owner");
    auto* member = new OdOnDemandMember();
    member->membername = OdString("next");
    member->linkname = OdString("MissingOnDemand");
    // The undefined type in the text comes from the member's linkname when a member is passed.
    // Without one it comes from the linkname of the description, as TextsOfEveryKind shows.
    ASSERT_EQ(mgr.MakeError(-2087, owner, member, nullptr, nullptr), 0);
    auto* relation = new OdInherit();
    relation->classname = OdString("Gone");
    ASSERT_EQ(mgr.MakeError(-2088, owner, nullptr, relation, nullptr), 0);
    // The originals go away; the errors keep their copies.
    member->Forget();
    relation->Forget();
    owner->Forget();

    EXPECT_EQ(Text(At(0)->GetErrorString()),
              "Class: Owner, member: next, undefined type: MissingOnDemand");
    EXPECT_EQ(At(0)->GetCode(), -2087);
    EXPECT_EQ(Text(At(1)->GetErrorString()), "Class: Owner, undefined base class: Gone");
    EXPECT_EQ(Text(At(1)->GetFailedInheritDesc()->classname), "Gone");
    // The getters answer null for a part that was not passed to MakeError, so callers have to test
    // the result.
    EXPECT_EQ(At(1)->GetFailedMemberDesc(), nullptr);
    EXPECT_EQ(At(0)->GetFailedInheritDesc(), nullptr);

    // The relation that -2088 needs and the index that -2089 needs are absent. Both calls still
    // return 0 and append a null entry, while -2081 is no code MakeError accepts and appends
    // nothing. Two errors plus two nulls make the count 4.
    OdMetaPersClass target;
    EXPECT_EQ(mgr.MakeError(-2088, &target, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(mgr.MakeError(-2089, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(mgr.MakeError(-2081, &target, nullptr, nullptr, nullptr), -2002);
    EXPECT_EQ(mgr.GetCount(), 4u);
    EXPECT_EQ(At(2), nullptr);
    EXPECT_EQ(At(3), nullptr);

    // Starts from a real error so that a write by the failing calls would show. Position 4 equals
    // the count and is the first invalid one; after -502 the output still has its old value.
    OdLinkError* untouched = At(0);
    EXPECT_EQ(mgr.Get(untouched, 4), -502);
    EXPECT_EQ(mgr.Get(untouched, -1), -502);
    EXPECT_EQ(untouched, At(0));
}

TEST_F(LinkErrorTest, TextsOfEveryKind) {
    OdMetaOnDemand ref;
    ref.typeName = OdString("NodeOnDemand");
    ref.linkname = OdString("Node");
    OdMetaPersClassSet nodes;
    nodes.typeName = OdString("NodeSet");
    nodes.linkname = OdString("Node");
    OdMetaTypeSet longs;
    longs.typeName = OdString("LongSet");
    OdMetaPersClass* cls = Class("Shape");
    auto* index = new OdIndexDesc();
    index->indexname = OdString("byName");
    // No member is passed in these three calls, so the text names the linkname of the description
    // itself. LongSet has none, and its whole ", undefined type" part is left out.
    ASSERT_EQ(mgr.MakeError(-2087, &ref, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(mgr.MakeError(-2087, &nodes, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(mgr.MakeError(-2087, &longs, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(mgr.MakeError(-2089, cls, nullptr, nullptr, index), 0);
    // Takes two names instead of descriptions, which is why the failed type description of this
    // error is null below. The constant has the value -7005.
    ASSERT_EQ(mgr.MakeRefToDelDescError(OdERR_REF_TO_DELETED_CLASS, OdString("User"), OdString("Used")), 0);
    index->Forget();
    cls->Forget();

    const char* expected[] = {
        "Class: NodeOnDemand, undefined type: Node",
        "Class: NodeSet, undefined type: Node",
        "Class: LongSet",  // a value set names no class
        "Class: Shape, undefined index: byName",
        "Class <User> has a reference to deleted class <Used>",
    };
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Text(At(i)->GetErrorString()), expected[i]);
    }
    EXPECT_EQ(At(4)->GetCode(), -7005);
    EXPECT_EQ(At(4)->GetFailedTypeDesc(), nullptr);
    EXPECT_EQ(Text(At(3)->GetFailedIndexDesc()->indexname), "byName");
}

// The lengths are chosen so that the names together exceed any of them alone; the text has to grow
// with its parts, and the comparison covers every character.
TEST_F(LinkErrorTest, TextsHoldNamesLongerThanAnyFixedBuffer) {
    const std::string className(1500, 'C');
    const std::string memberName(1200, 'm');
    const std::string typeName(1300, 't');
    OdMetaPersClass* owner = Class(className.c_str());
    OdTypeMember member;
    member.membername = OdString(memberName.c_str());
    member.linkname = OdString(typeName.c_str());
    ASSERT_EQ(mgr.MakeError(-2087, owner, &member, nullptr, nullptr), 0);
    // Given up before the text is asked for, so the 1500-character class name has to come from the
    // copy inside the error.
    owner->Forget();
    EXPECT_EQ(Text(At(0)->GetErrorString()), "Class: " + className + ", member: " + memberName +
                                                 ", undefined type: " + typeName);

    const std::string user(3000, 'u');
    const std::string used(2000, 'v');
    ASSERT_EQ(mgr.MakeRefToDelDescError(-7005, OdString(user.c_str()), OdString(used.c_str())), 0);
    EXPECT_EQ(Text(At(1)->GetErrorString()),
              "Class <" + user + "> has a reference to deleted class <" + used + ">");

    // A text longer than a string holds is cut, never overrun.
    const std::string huge(40000, 'h');
    ASSERT_EQ(mgr.MakeRefToDelDescError(-7005, OdString(huge.c_str()), OdString(huge.c_str())), 0);
    const std::string cut = Text(At(2)->GetErrorString());
    // The full text would have 7 + 40000 + 36 + 40000 + 1 = 80044 characters. Cut at 65534, it
    // keeps the first name whole and the first 25491 characters of the second.
    EXPECT_EQ(cut.size(), 65534u);
    EXPECT_EQ(cut.substr(0, 7 + huge.size()), "Class <" + huge);
}

// A format for one name may hold one %s or none, and %% stands for a literal percent sign. Any
// other conversion, a second %s or a lone % at the end is refused with -2002.
TEST_F(LinkErrorTest, FormatsAcceptOnlyCountedStringPlaceholders) {
    struct Case {
        const char* format;
        int expected;
    };
    const Case oneName[] = {
        {"Klasse: %s", 0},
        {"no name at all", 0},
        {"100%% sure: %s", 0},
        {"%d", -2002},
        {"%s and %s", -2002},
        {"%n%s", -2002},
        {"%x", -2002},
        {"trailing %", -2002},
        {"%S", -2002},
        {"%ls", -2002},
    };
    OdMetaPersClass* cls = Class("Shape");
    auto* relation = new OdInherit();
    relation->classname = OdString("Base");
    // Made before the loop because its text joins the base format and the inheritance format, so
    // one string shows whether a refused call changed either of them.
    ASSERT_EQ(mgr.MakeError(-2088, cls, nullptr, relation, nullptr), 0);
    relation->Forget();
    cls->Forget();
    for (const Case& c : oneName) {
        SCOPED_TRACE(c.format);
        // An accepted row leaves its format in force. Without this reset "Klasse: %s" would still
        // be set when a later refused row compares against the default text.
        TearDown();
        EXPECT_EQ(OdLinkError::SetBaseErrorString(OdString(c.format)), c.expected);
        EXPECT_EQ(OdLinkErrorInherit::SetErrorString(OdString(c.format)), c.expected);
        EXPECT_EQ(OdLinkErrorReferent::SetErrorString(OdString(c.format)), c.expected);
        EXPECT_EQ(OdLinkErrorReferent::SetErrorMemberString(OdString(c.format)), c.expected);
        EXPECT_EQ(OdLinkErrorIndex::SetErrorString(OdString(c.format)), c.expected);
        if (c.expected != 0) {  // the format in force stays
            EXPECT_EQ(Text(At(0)->GetErrorString()), "Class: Shape, undefined base class: Base");
        }
    }

    // An error made earlier reads the format in force now.
    TearDown();
    ASSERT_EQ(OdLinkError::SetBaseErrorString(OdString("Klasse %s")), 0);
    // The doubled percent sign is one character in the result: " (100%% fehlt: %s)" with Base
    // gives " (100% fehlt: Base)".
    ASSERT_EQ(OdLinkErrorInherit::SetErrorString(OdString(" (100%% fehlt: %s)")), 0);
    EXPECT_EQ(Text(At(0)->GetErrorString()), "Klasse Shape (100% fehlt: Base)");

    // Two names for the reference format, three refused.
    EXPECT_EQ(OdLinkErrorRefToDelDesc::SetErrorString(OdString("%s -> %s -> %s")), -2002);
    ASSERT_EQ(OdLinkErrorRefToDelDesc::SetErrorString(OdString("%s uses deleted %s")), 0);
    ASSERT_EQ(mgr.MakeRefToDelDescError(-7005, OdString("A"), OdString("B")), 0);
    EXPECT_EQ(Text(At(1)->GetErrorString()), "A uses deleted B");
    // Names fill the placeholders from left to right, so with a single %s the referring class A is
    // printed and the deleted class B is dropped.
    ASSERT_EQ(OdLinkErrorRefToDelDesc::SetErrorString(OdString("deleted: %s")), 0);
    EXPECT_EQ(Text(At(1)->GetErrorString()), "deleted: A");
}

// A dictionary that belongs to a master dictionary, under a logical name.
class SubDict : public OdClassDict {
public:
    // The parameter has the same name as the field; in the initializer the outer `master` is the
    // field and the inner one the parameter. The logical name is what follows the @ in qualified
    // class names.
    SubDict(OdClassDict* master, const char* name) : master(master) { logicalName = OdString(name); }
    OdClassDict* GetMasterDict() override { return master; }

private:
    // Borrowed, not owned: the master has to outlive this object. The test declares it first, so
    // it is destroyed last.
    OdClassDict* master;
};

TEST_F(LinkErrorTest, ClassOfASubDictionaryIsQualifiedAndErrorsMoveToTheMaster) {
    OdClassDict master;
    SubDict sub(&master, "parts");
    OdMetaPersClass* cls = Class("Bolt");
    cls->dictBinding = &sub;
    auto* relation = new OdInherit();
    relation->classname = OdString("Thread");
    OdLinkErrorMgr& local = sub.GetLinkErrorMgr();
    ASSERT_EQ(local.MakeError(-2088, cls, nullptr, relation, nullptr), 0);
    ASSERT_EQ(local.MakeError(-2087, cls, nullptr, nullptr, nullptr), 0);
    relation->Forget();
    // The binding changes after two errors were made, yet the first still reads "Bolt@parts" at
    // the end. An error thus keeps the dictionary its class had when MakeError ran.
    cls->dictBinding = &master;  // a class of the master itself is not qualified
    ASSERT_EQ(local.MakeError(-2087, cls, nullptr, nullptr, nullptr), 0);
    cls->Forget();

    // The master takes the errors over; the sub-dictionary's list is emptied without freeing.
    OdLinkErrorMgr& gathered = master.GetLinkErrorMgr();
    // From the first Add until Detach both managers list the same error objects. Detach has to
    // follow before either list is cleared or destroyed, so that one owner remains.
    for (int i = 0; i < static_cast<int>(local.GetCount()); ++i) {
        OdLinkError* error = nullptr;
        ASSERT_EQ(local.Get(error, i), 0);
        ASSERT_EQ(gathered.Add(error), 0);
    }
    EXPECT_EQ(local.Detach(), 0);
    EXPECT_EQ(local.GetCount(), 0u);
    ASSERT_EQ(gathered.GetCount(), 3u);
    OdLinkError* first = nullptr;
    ASSERT_EQ(gathered.Get(first, 0), 0);
    EXPECT_EQ(Text(first->GetErrorString()), "Class: Bolt@parts, undefined base class: Thread");
    OdLinkError* third = nullptr;
    ASSERT_EQ(gathered.Get(third, 2), 0);
    EXPECT_EQ(Text(third->GetErrorString()), "Class: Bolt");
    // Comes last because `first` and `third` point to errors in this list and must not be used
    // after it is cleared.
    EXPECT_EQ(gathered.Clear(), 0);
    EXPECT_EQ(gathered.GetCount(), 0u);
}

}  // namespace
