// Member paths resolved from text on a class: leading dots, qualifiers, members of bases, steps
// through set members, failures that keep what was found, and the path's element accessors.
#include <odcore/odclassdict.h>
#include <odcore/odmember.h>
#include <odcore/odmemberpath.h>
#include <odcore/odmeta.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odmetahandle.h>

#include <odtypes/odtypemgr.h>

#include <gtest/gtest.h>

#include "classlisttest.h"

#include <string>
#include <vector>

namespace {

// B declares a (of the non-persistent class Addr, which has the string b); C derives from B;
// S has a set member s whose element class Elem has x.
class MemberPathTest : public ClassListTest {
protected:
    // Addr is added before the member that names it as its type, and B before C derives from it,
    // so each reference meets a class that is already in the list.
    void SetUp() override {
        ClassListTest::SetUp();
        addr = AddClass(150, "Addr", false);
        b = AddTypeMember(addr, "b", 11);
        base = AddClass(151, "B");
        a = AddMember<OdNonPersClassMember>(base, "a", "Addr");
        derived = AddClass(152, "C");
        Derive(derived, base);

        elem = AddClass(153, "Elem", false);
        x = AddTypeMember(elem, "x", 3);
        // The set class is built by hand and links to Elem in two ways, by name and by handle. A
        // path through s goes from the member to ElemSet and from there to Elem, where x is found.
        auto* set = new OdMetaNonPersClassSet();
        set->descid = OdClassId(154, 1);
        set->typeName = OdString("ElemSet");
        set->linkname = OdString("Elem");
        set->dictBinding = &dict;
        ASSERT_EQ(list.AddDesc(set), 0);
        set->elementHandle = elem->handle;
        holder = AddClass(155, "S");
        s = AddMember<OdContainerMember>(holder, "s", "ElemSet");
    }

    // The type name stays empty because a member of a basic type is told by its type id; the tests
    // use 11 for b and 3 for x.
    OdTypeMember* AddTypeMember(OdMetaClass* cls, const char* name, uint8_t typeId) {
        auto* m = AddMember<OdTypeMember>(cls, name, "");
        m->typeId = typeId;
        return m;
    }
    // Turns the path into a vector of member pointers, so one comparison checks number, order and
    // identity of the elements.
    static std::vector<OdMember*> Elements(const OdMemberPath& path) {
        std::vector<OdMember*> out;
        for (unsigned long i = 0; i < path.GetNumElements(); ++i) out.push_back(path.GetElement(i));
        return out;
    }

    // Plain pointers to what SetUp created; this class does not delete them.
    OdMetaClass* addr = nullptr;
    OdMetaClass* base = nullptr;
    OdMetaClass* derived = nullptr;
    OdMetaClass* elem = nullptr;
    OdMetaClass* holder = nullptr;
    OdMember* a = nullptr;
    OdMember* b = nullptr;
    OdMember* x = nullptr;
    OdMember* s = nullptr;
};

TEST_F(MemberPathTest, DottedPathThroughAnInheritedMemberStartsInTheDeclaringClass) {
    for (const char* text : {"a.b", ".a.b"}) {
        SCOPED_TRACE(text);
        OdMemberPath path;
        EXPECT_EQ(derived->ResolveMember(OdString(text), path, 0, &dict), 0);
        // The search starts at C, but a is declared in B, so B becomes the root of the path.
        EXPECT_EQ(path.rootClass, base);
        EXPECT_EQ(Elements(path), (std::vector<OdMember*>{a, b}));
    }
    OdMemberPath plain;
    OdMemberPath dotted;
    derived->ResolveMember(OdString("a.b"), plain, 0, &dict);
    derived->ResolveMember(OdString(".a.b"), dotted, 0, &dict);
    // The comparison returns an int, 1 for equal. A leading dot leaves no trace in the resolved
    // path.
    EXPECT_EQ(plain == dotted, 1);
}

TEST_F(MemberPathTest, QualifiersNameABaseOrTheClassItself) {
    struct Case {
        const char* text;
        int result;
        OdMetaClass* root;
        size_t elements;
    };
    // Both B::a and C::a find the same member, but the qualifier sets the root: naming C keeps C
    // as root although a is declared in B. An unknown qualifier fails before an element is added
    // and leaves the root at the class that was asked.
    const Case cases[] = {
        {"B::a", 0, base, 1},
        {"C::a", 0, derived, 1},
        {"Nobody::a", -2003, derived, 0},
        {"B::a.Addr::b", 0, base, 2},  // the type of the previous member qualifies too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        OdMemberPath path;
        EXPECT_EQ(derived->ResolveMember(OdString(c.text), path, 0, &dict), c.result);
        EXPECT_EQ(path.rootClass, c.root);
        ASSERT_EQ(path.GetNumElements(), c.elements);
        if (c.elements) {
            EXPECT_EQ(path.GetElement(0), a);
        }
    }
}

TEST_F(MemberPathTest, SetMemberIsFollowedOnlyWhenAsked) {
    OdMemberPath followed;
    // The third argument decides whether a set is entered. With 1 the search for x goes on in the
    // element class; with 0 it ends at the set, x counts as unknown, and s stays in the path.
    EXPECT_EQ(holder->ResolveMember(OdString("s.x"), followed, 1, &dict), 0);
    EXPECT_EQ(Elements(followed), (std::vector<OdMember*>{s, x}));
    EXPECT_EQ(followed.rootClass, holder);

    OdMemberPath stopped;
    EXPECT_EQ(holder->ResolveMember(OdString("s.x"), stopped, 0, &dict), -2105);
    EXPECT_EQ(Elements(stopped), (std::vector<OdMember*>{s}));
}

TEST_F(MemberPathTest, FailuresKeepWhatWasFound) {
    struct Case {
        const char* text;
        int result;
        size_t kept;
    };
    const Case cases[] = {
        {"a.zz", -2105, 1},  // second name unknown: a stays
        {"A", -2105, 0},     // names differ in case
        {"", -2002, 0},
        {"zz.b", -2105, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        OdMemberPath path;
        // The result alone does not tell how far the text was resolved: -2105 comes with one
        // element for a.zz and with none for zz.b. A caller has to look at the number of elements
        // as well.
        EXPECT_EQ(derived->ResolveMember(OdString(c.text), path, 0, &dict), c.result);
        EXPECT_EQ(path.GetNumElements(), c.kept);
        if (c.kept) {
            EXPECT_EQ(path.GetElement(0), a);
        }
    }
    // An inner member whose type the dictionary does not know ends with its error.
    OdMember* loose = AddMember<OdNonPersClassMember>(base, "loose", "Missing");
    OdMemberPath path;
    // The code differs from the -2105 of an unknown member name, because here it is the look-up of
    // the type Missing that fails. The member itself was found and stays in the path.
    EXPECT_EQ(base->ResolveMember(OdString("loose.b"), path, 0, &dict), -2003);
    EXPECT_EQ(Elements(path), (std::vector<OdMember*>{loose}));
}

TEST_F(MemberPathTest, SingleColonIsReportedAndReadAsADot) {
    OdMemberPath path;
    // The call succeeds with a alone. What follows the single colon adds no element, so the
    // unknown name at the end causes no error.
    EXPECT_EQ(derived->ResolveMember(OdString("a:b.whatever"), path, 0, &dict), 0);
    EXPECT_EQ(Elements(path), (std::vector<OdMember*>{a}));
}

TEST_F(MemberPathTest, RelationToTheRootClassIsNeverSearched) {
    OdMetaClass* hidden = AddClass(160, "Hidden");
    AddTypeMember(hidden, "secret", 3);
    OdMetaClass* cls = AddClass(161, "Plain");
    // The relation leads to Hidden but carries the name OdObject. The name decides, so secret is
    // not found although the class that has it is linked.
    Derive(cls, hidden, "OdObject");
    OdMemberPath path;
    EXPECT_EQ(cls->ResolveMember(OdString("secret"), path, 0, &dict), -2105);
    EXPECT_EQ(path.rootClass, cls);
}

TEST_F(MemberPathTest, RelationWithoutHandleIsFoundByName) {
    OdMetaClass* cls = AddClass(162, "Late");
    // Built by hand with a class name and no handle, so the base has to be looked up in the
    // dictionary passed to ResolveMember.
    auto* rel = new OdInherit();
    rel->classname = OdString("B");
    ASSERT_EQ(cls->AppendInherit(rel), 0);
    OdMemberPath path;
    EXPECT_EQ(cls->ResolveMember(OdString("a"), path, 0, &dict), 0);
    EXPECT_EQ(path.rootClass, base);
    // Without a dictionary the base cannot be had.
    OdMemberPath alone;
    EXPECT_EQ(cls->ResolveMember(OdString("a"), alone, 0, nullptr), -2105);
}

TEST_F(MemberPathTest, ElementAccessors) {
    OdMemberPath path;
    ASSERT_EQ(derived->ResolveMember(OdString("a.b"), path, 0, &dict), 0);

    // Preset to a known text, so the check after the out-of-range call can show that a failure
    // leaves the output string alone.
    OdString name("unchanged");
    EXPECT_EQ(path.GetElementName(1, name), 0);
    EXPECT_STREQ(name.StrGet(), "b");
    name = "unchanged";
    EXPECT_EQ(path.GetElementName(2, name), -2005);
    EXPECT_STREQ(name.StrGet(), "unchanged");

    EXPECT_EQ(path.GetElementTypeName(0, name), 0);
    EXPECT_STREQ(name.StrGet(), "Addr");
    // The default type manager names the type; without one the name is "unknown type" (the
    // process-wide default cannot be set back to none, so the test takes what it finds).
    OdTypeMgr* types = OdTypeMgr::DefaultTypeMgr(nullptr);
    EXPECT_EQ(path.GetElementTypeName(1, name), 0);
    EXPECT_STREQ(name.StrGet(), types ? types->NameGet(11) : "unknown type");
    EXPECT_EQ(path.GetElementTypeName(2, name), -2005);

    char typeId = 0;
    // Element 0 has a class as its type and gives 0. Position 5, further down, does not exist and
    // also gives 0, so a zero does not prove that there is such an element.
    EXPECT_EQ(path.ElementIsBasicType(0, typeId), 0);
    EXPECT_EQ(path.ElementIsBasicType(1, typeId), 1);
    EXPECT_EQ(typeId, 11);
    EXPECT_EQ(path.ElementIsBasicType(5, typeId), 0);
    EXPECT_EQ(path.GetElement(2), nullptr);
    EXPECT_EQ(path.GetElementType(2), nullptr);
    EXPECT_EQ(path.Append(nullptr), -2002);
}

TEST_F(MemberPathTest, EqualityCopiesAndIsSameAs) {
    OdMemberPath path;
    ASSERT_EQ(base->ResolveMember(OdString("a"), path, 0, &dict), 0);

    OdMemberPath other;
    // The qualifier makes C the root, while the plain path above has B. Equality compares the root
    // as well as the members.
    ASSERT_EQ(derived->ResolveMember(OdString("C::a"), other, 0, &dict), 0);
    EXPECT_EQ(path == other, 0);  // same member, other root class

    OdMemberPath copy(path);
    EXPECT_EQ(copy == path, 1);
    copy = copy;  // assigning to itself adds nothing
    EXPECT_EQ(copy.GetNumElements(), 1u);
    OdMemberPath appended(path);
    appended = path;  // elements already present stay in front
    // Assignment appends: the copy already held a, and assigning path adds it again, giving two
    // elements. Use a new path where a real replacement is wanted.
    EXPECT_EQ(appended.GetNumElements(), 2u);

    EXPECT_TRUE(path.IsSameAs(OdString("a"), base));
    // The text a can be resolved from C too, but the path has B as its root, so it matches only
    // when B is passed. A null class never matches.
    EXPECT_FALSE(path.IsSameAs(OdString("a"), derived));
    EXPECT_FALSE(path.IsSameAs(OdString("a"), nullptr));
    OdMemberPath dotted;
    ASSERT_EQ(base->ResolveMember(OdString("a.b"), dotted, 0, &dict), 0);
    EXPECT_FALSE(dotted.IsSameAs(OdString("a.b"), base));  // needs the dictionary
}

TEST_F(MemberPathTest, ClassByNameInAHierarchy) {
    // The search covers the class itself and goes up to its bases, never down: C finds B, but B
    // does not find C. Case counts, so b does not find B.
    EXPECT_EQ(derived->FindClassByName(OdString("C")), derived);
    EXPECT_EQ(derived->FindClassByName(OdString("B")), base);
    EXPECT_EQ(derived->FindClassByName(OdString("b")), nullptr);
    EXPECT_EQ(base->FindClassByName(OdString("C")), nullptr);
}

}  // namespace
