// Printing results: the header, one row per value, the cells of every member kind and the rows
// of elements that cannot be fetched.
#include <odquery/odflatprt.h>
#include <odquery/odobjectform.h>
#include <odquery/odoqlconsole.h>
#include <odquery/odoqlhandle.h>

#include <odcore/odondemand.h>
#include <odquery/odresultdesc.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture.h"
#include "handlefixture.h"

namespace {

using oqltest::Text;

// A data row as the form writes it: "|", the number, "| " and each fitted cell with "| ".
std::string Row(const OdObjectForm& form, long row, const std::vector<std::string>& cells) {
    // Builds the expected line from the form's own column fitting, so the tests fix the content
    // and order of the cells but not the widths. For row 0 with cells Ann and 31 the line is "|0",
    // "| " and the fitted Ann, "| " and the fitted 31, then "| " and the line end.
    std::string line = "|" + std::to_string(row);
    for (size_t i = 0; i < cells.size(); ++i) {
        // A copy, because FitToColumn changes the string it is given.
        OdString fitted(cells[i].c_str());
        form.FitToColumn(static_cast<int32_t>(i), fitted);
        line += "| " + Text(fitted);
    }
    return line + "| \r\n";
}

// The form has to have printed its header once before, since that is what makes the text read
// here.
std::string Header(const OdObjectForm& form) { return Text(form.GetHeaderText()) + "\r\n"; }

// Compares what a handle prints with text put together from a second form of the same class.
// Handles write through console into capture, while the second form writes its header to a console
// that is thrown away.
class OqlPrinting : public oqltest::HandleFixture {
protected:
    std::string Printed(OdOqlHandle& h, int expected) {
        // Cleared first, so the returned text belongs to this one call and a handle can be printed
        // repeatedly.
        capture.text.clear();
        // An expectation and not an assertion, because gtest's fatal assertions need a function
        // that returns void.
        EXPECT_EQ(h.Print(console), expected);
        return capture.text;
    }
    // The form Print builds for a class of a database.
    static void Build(OdObjectForm& form, OdMetaType* cls) {
        ASSERT_EQ(form.Build(cls->AsMetaClass()), 0);
        CaptureConsole ignored;
        OdOqlConsole quiet(&ignored);
        form.PrintHeader(quiet);  // makes the header text
    }
    std::string Printed(const char* typeName, char typeId, const void* value) {
        // Lets the type manager write the value, for members the tests never set, such as the
        // birthday, whose text should not be spelled out here.
        OdString text;
        dict->GetTypeMgr()->PrintToOdString(typeId, text, value, nullptr, 1);
        (void)typeName;
        return Text(text);
    }

    CaptureConsole capture;
    // Keeps the address of capture, which is therefore declared first and destroyed last.
    OdOqlConsole console{&capture};
};

TEST_F(OqlPrinting, APersonPrintsOneRowNumberedZero) {
    OdObject* ann = MakePerson("Ann", 31);
    OdObject* bob = MakePerson("Bob", 40);
    *At<int16_t>(ann, "rank") = 7;
    *At<OdObject*>(ann, "spouse") = bob;
    OdOqlObjectHandle h(ann, dict, 0);
    OdObjectForm form(dict);
    Build(form, person);
    OdString spouse;
    bob->GetInfo(&spouse);
    EXPECT_EQ(Text(spouse), "(0/0#0)");  // a transient object has no identity yet
    const std::string birthday = Printed("date", 12, At<char>(ann, "birthday"));
    // Nine cells in the order of personMembers. An address that was never set prints as "empty", a
    // spouse by its identity and the sets by a type name instead of their contents.
    EXPECT_EQ(Printed(h, 0),
              Header(form) + Row(form, 0,
                                 {"Ann", "31", "7", "empty", "OdObjectSet*", Text(spouse),
                                  "OdObjectSet*", "OdSet*", birthday}));
    *At<OdObject*>(ann, "spouse") = nullptr;
    // The spouse was written straight into the member without counting a link, so it is cleared
    // above before both objects are given back.
    ann->Forget();
    bob->Forget();
}

TEST_F(OqlPrinting, EveryMemberKindHasItsCell) {
    OdClassDict* extraDict = ExtraDict();
    OdObject* garage = OdObject::Make(extraDict, OdString("Garage"));
    ASSERT_NE(garage, nullptr);
    OdMetaType* cls = GetMetaType(extraDict, OdString("Garage"));
    OdOqlObjectHandle h(garage, cls, extraDict, 0);
    OdObjectForm form(extraDict);
    // The class is read from the extra dictionary, so the form must be built on that dictionary
    // too.
    Build(form, cls);
    // location (a reference never set), keeper (no object), gauge, gauges, counts, refs, tags.
    EXPECT_EQ(Printed(h, 0),
              Header(form) + Row(form, 0,
                                 {"(0/0#0)", "empty", "embedded object", "OdSet*", "array",
                                  "OdOnDemandSet*", "OdSet*"}));
    garage->Forget();
}

TEST_F(OqlPrinting, ReferencesPrintTheirStoredIdentity) {
    struct Case {
        uint16_t h;
        uint32_t l, b;
        const char* text;
    };
    const Case cases[] = {
        {3, 0, 17, "(3/0#17)"},
        {0, 0, 0, "(0/0#0)"},
        {65535, 4294967295u, 4294967295u, "(65535/4294967295#4294967295)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The three parts come out as "(h/l#b)", so 3, 0 and 17 give "(3/0#17)". The row with the
        // largest 16 and 32 bit values would turn negative if a part were printed as signed.
        EXPECT_EQ(Text(OdFlatPrt::FormatRef(OdRef(OdObjId(c.h, c.l, c.b), 0, OdClassId()))),
                  c.text);
    }
    EXPECT_EQ(Text(OdFlatPrt::ErrorText(-2310)), "could not get object, err=-2310");
}

TEST_F(OqlPrinting, MissingObjectsAndDescriptions) {
    // With a description but no object the header is out before the lack is noticed, giving -3011.
    // Without a description there is nothing to build columns from, giving -3012 and no output.
    OdOqlObjectHandle noObject(nullptr, person, dict, 0);
    OdObjectForm form(dict);
    Build(form, person);
    EXPECT_EQ(Printed(noObject, -3011), Header(form));  // the header is already written
    OdOqlObjectHandle noDesc(nullptr, nullptr, dict, 0);
    EXPECT_EQ(Printed(noDesc, -3012), "");
    OdOqlNPObjectHandle noBuffer(nullptr, 0, person, dict, 0);
    EXPECT_EQ(Printed(noBuffer, -3011), Header(form));
    OdOqlOnDemandHandle noReference(nullptr, nullptr, dict, 0);
    EXPECT_EQ(Printed(noReference, -3012), "");
    // Here the missing value is noticed before any header is written, unlike the object handles
    // above.
    OdOqlBaseTypeHandle noValue(nullptr, 2, dict, nullptr, 0);
    EXPECT_EQ(Printed(noValue, -3011), "");
    OdOqlSetHandle noSet(nullptr, nullptr, dict, nullptr, 0);
    EXPECT_EQ(Printed(noSet, -3011), "");
    OdOqlAllSetHandle noExtent(nullptr, dict, 0, nullptr);
    EXPECT_EQ(Printed(noExtent, -3011), "");
    // Both set and description are null, as for noSet above, but here the description is what gets
    // reported.
    OdOqlObjectSetHandle undescribed(nullptr, nullptr, dict, 0, nullptr);
    EXPECT_EQ(Printed(undescribed, -3012), "");
}

TEST_F(OqlPrinting, AReferenceThatCannotBeLoadedPrintsAnErrorRow) {
    OdMetaOnDemand* desc = nullptr;
    ASSERT_EQ(GetOnDemandDesc(dict, desc, OdString("Person")), 0);
    OdOnDemand never;
    OdOqlOnDemandHandle h(&never, desc, dict, 0);
    OdObjectForm form(dict);
    Build(form, person);
    // Done by hand because Printed needs the expected status in advance, and here the status comes
    // from the load and reappears in the row.
    capture.text.clear();
    const int status = h.Print(console);
    EXPECT_LT(status, 0);  // the load's own status
    // The error text follows the row number directly, without the "| " that Row puts before a
    // cell.
    EXPECT_EQ(capture.text, Header(form) + "|1" + "could not get object, err=" +
                                std::to_string(status) + "| \r\n");
}

TEST_F(OqlPrinting, ObjectSetsPrintOneRowPerElement) {
    auto* set = static_cast<OdObjectSet*>(MakeOf(dict, "PersonIndirectLSet"));
    ASSERT_NE(set, nullptr);
    OdOqlObjectSetHandle h(set, set->GetMetaType(), dict, 1, nullptr);
    OdObjectForm form(dict);
    Build(form, person);
    EXPECT_EQ(Printed(h, 0), Header(form));  // empty: the header alone

    std::vector<OdObject*> people = {MakePerson("A", 1), MakePerson("B", 22),
                                     MakePerson("C", 333)};
    for (OdObject* p : people) ASSERT_EQ(set->Append(p, 1), 0);
    // No birthday is set on these three, so the text of the first serves all the rows.
    const std::string birthday = Printed("date", 12, At<char>(people[0], "birthday"));
    std::string expected = Header(form);
    const char* names[] = {"A", "B", "C"};
    const char* ages[] = {"1", "22", "333"};
    for (int i = 0; i < 3; ++i)
        expected += Row(form, i + 1,
                        {names[i], ages[i], "0", "empty", "OdObjectSet*", "empty",
                         "OdObjectSet*", "OdSet*", birthday});
    EXPECT_EQ(Printed(h, 0), expected);
    std::vector<int> counts;
    for (OdObject* p : people) {
        // Read before our own reference is dropped: one link from making the person and one from
        // the set. An element that printing fetched and did not give back would show as 3.
        counts.push_back(p->GetLinkCount());
        p->Forget();
    }
    EXPECT_EQ(counts, (std::vector<int>{2, 2, 2}));  // the set's and ours: printing gave back
}

TEST_F(OqlPrinting, ValueSetsAndValues) {
    auto* set = static_cast<OdSet*>(MakeOf(dict, "OdStringCSet"));
    ASSERT_NE(set, nullptr);
    for (const char* t : {"x", "yy", "zzz"}) {
        // The string dies at the end of each round, yet the rows below must still show x, yy and
        // zzz, so the set has to keep its own copies.
        OdString s(t);
        ASSERT_EQ(set->baseAppend(&s), 0);
    }
    const OdString name("names");
    OdOqlSetHandle h(set, set->GetMetaType(), dict, &name, 1);
    OdObjectForm form(dict);
    // Elements without a class have no members to make columns from, so the form gets a single
    // column under the name passed to the handle.
    form.AddTypeColumn(11, name);
    CaptureConsole ignored;
    OdOqlConsole quiet(&ignored);
    form.PrintHeader(quiet);
    EXPECT_EQ(Printed(h, 0), Header(form) + Row(form, 1, {"x"}) + Row(form, 2, {"yy"}) +
                                 Row(form, 3, {"zzz"}));
    EXPECT_NE(Header(form).find("names"), std::string::npos);

    auto* age = NewValue<int32_t>(2, 42);
    OdOqlBaseTypeHandle value(age, 2, dict, nullptr, 1);
    OdObjectForm valueForm(dict);
    // The handle was given no name, and "no_name" is the heading expected in its place. A single
    // value is row 0, while elements of a set count from 1.
    valueForm.AddTypeColumn(2, OdString("no_name"));
    valueForm.PrintHeader(quiet);
    EXPECT_EQ(Printed(value, 0), Header(valueForm) + Row(valueForm, 0, {"42"}));
}

TEST_F(OqlPrinting, ASetOfClassObjectsPrintsEachElement) {
    OdClassDict* extraDict = ExtraDict();
    auto* set = static_cast<OdSet*>(MakeOf(extraDict, "GaugeCSet"));
    ASSERT_NE(set, nullptr);
    OdMetaType* gauge = GetMetaType(extraDict, OdString("Gauge"));
    OdPtr2SurrTuple* tuple = nullptr;
    void* made = gauge->MakeObject(extraDict, nullptr, tuple, nullptr);
    // The same object goes in twice and is destroyed before printing. Two rows must appear all the
    // same, so the set neither merges equal elements nor relies on the original.
    ASSERT_EQ(set->baseAppend(made), 0);
    ASSERT_EQ(set->baseAppend(made), 0);
    gauge->DestroyObject(made);
    OdOqlSetHandle h(set, set->GetMetaType(), extraDict, nullptr, 1);
    OdObjectForm form(extraDict);
    Build(form, gauge);
    EXPECT_EQ(Printed(h, 0), Header(form) + Row(form, 1, {"0"}) + Row(form, 2, {"0"}));
}

}  // namespace
