// Result forms: columns from class descriptions, widths, the three header lines and cells.
#include <odquery/odobjectform.h>
#include <odquery/odoqlconsole.h>

#include <odtypes/odtypemgr.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "capture.h"
#include "extraclasses.h"
#include "oqltestdict.h"

namespace {

using oqltest::Text;

// Checks the table layout used for printing query results. A form gets its columns either one by
// one or from a class description through Build, and the header, the padding and the cells all
// follow from the stored column widths. Expected type names are fetched from OdTypeMgr by id, so
// the tests do not depend on their spelling. The dictionary tests compare name and type text pairs
// in column order, once with the default options and once expanded.
std::string TypeName(int typeId) { return OdTypeMgr().NameGet(static_cast<char>(typeId)); }

class OqlForms : public oqltest::ExtraDictFixture {
protected:
    static std::vector<std::pair<std::string, std::string>> Columns(const OdObjectForm& form) {
        std::vector<std::pair<std::string, std::string>> columns;
        for (int32_t i = 0; i < form.GetColumnCount(); ++i)
            columns.emplace_back(Text(form.GetColumn(i).Name), Text(form.GetColumn(i).TypeText));
        return columns;
    }

};

TEST(OqlForm, AnEmptyFormHasTheThreeLeadingTexts) {
    OdObjectForm form(nullptr);
    CaptureConsole capture;
    OdOqlConsole console(&capture);
    form.PrintHeader(console);
    EXPECT_EQ(Text(form.GetHeaderText()), "|    | \n|    | \n|----|");
    EXPECT_EQ(capture.text, "|    | \n|    | \n|----|\r\n");
    EXPECT_EQ(form.Build(nullptr), -3099);  // no database, no builder
}

TEST(OqlForm, WidthsCellsAndTheHeader) {
    OdObjectForm form(nullptr);
    // A column can be given by type id, in which case its second header line is the name of that
    // type, or by two ready texts as in the next call.
    ASSERT_EQ(form.AddTypeColumn(2, OdString("id")), 0);
    ASSERT_EQ(form.AddColumn(OdString("a longer name"), OdString("x")), 0);
    const std::string longName = TypeName(2);
    // A width is the longer of the two header texts plus 2. "a longer name" has 13 characters
    // against 1 for "x", which gives the 15 below.
    EXPECT_EQ(form.GetWidth(0), static_cast<int32_t>(std::max<size_t>(2, longName.size()) + 2));
    EXPECT_EQ(form.GetWidth(1), 15);
    EXPECT_EQ(form.IsVisible(1), 1);
    EXPECT_EQ(form.IsVisible(2), 0);  // the index equal to the count
    EXPECT_EQ(form.IsVisible(-1), 0);
    // An index past the last column has width 0 and is not an error.
    EXPECT_EQ(form.GetWidth(200), 0);

    OdString cut("a value far longer than the column");
    // FitToColumn changes the string in place, cutting or padding it to one less than the width.
    form.FitToColumn(1, cut);
    EXPECT_EQ(Text(cut), "a value far lo");  // width 15: 14 characters
    OdString padded("ab");
    form.FitToColumn(1, padded);
    EXPECT_EQ(Text(padded), "ab            ");

    CaptureConsole capture;
    OdOqlConsole console(&capture);
    form.PrintHeader(console);
    // This mirrors FitToColumn: resize both cuts and pads, so a width of 15 gives 14 characters.
    auto fit = [](std::string s, int32_t width) {
        s.resize(static_cast<size_t>(width - 1), ' ');
        return s;
    };
    // Each text follows "| ", so one blank and width - 1 characters fill the same space as the
    // width dashes in the third line.
    const std::string expected = "|    | " + fit("id", form.GetWidth(0)) + "| " +
                                 fit("a longer name", 15) + "| \n|    | " +
                                 fit(longName, form.GetWidth(0)) + "| " + fit("x", 15) +
                                 "| \n|----|" + std::string(form.GetWidth(0), '-') + "|" +
                                 std::string(15, '-') + "|";
    EXPECT_EQ(Text(form.GetHeaderText()), expected);

    // The console appends to the captured text, so the header has to be dropped before the row is
    // compared.
    capture.text.clear();
    form.PrintRowStart(console, 3);
    form.PrintCell(console, 0, OdString("7"));
    form.PrintCell(console, 1, OdString("a value far longer than the column"));
    // There is no column 5, so nothing may be printed, not even a separator. The expected text
    // ends after column 1.
    form.PrintCell(console, 5, OdString("invisible"));
    EXPECT_EQ(capture.text, "|3| " + fit("7", form.GetWidth(0)) + "| a value far lo| ");
}

TEST_F(OqlForms, PersonsColumnsFromTheDictionary) {
    OdClassDict* dict = MemoryDict();
    OdObjectForm form(dict);
    ASSERT_EQ(form.Build(ClassOf(dict, "Person")), 0);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"name", TypeName(11)},
        {"age", TypeName(2)},
        {"rank", TypeName(1)},
        {"address", "Address*"},
        {"addresses", "lset<Address*>"},
        {"spouse", "Person*"},
        {"children", "lset<Person*>"},
        {"names", "cset<" + TypeName(11) + ">"},
        {"birthday", TypeName(12)},
    };
    EXPECT_EQ(Columns(form), expected);
    for (int32_t i = 0; i < form.GetColumnCount(); ++i) {
        SCOPED_TRACE(i);
        const OdFormColumn& c = form.GetColumn(i);
        EXPECT_EQ(c.Width, static_cast<int32_t>(std::max(c.Name.Len(), c.TypeText.Len())) + 2);
    }
}

TEST_F(OqlForms, ReferencesEmbeddedObjectsArraysAndSets) {
    OdClassDict* dict = ExtraDict();
    OdObjectForm form(dict);
    // With the default options an embedded object and an array take one column each, so Garage's 7
    // members give 7 columns.
    ASSERT_EQ(form.Build(ClassOf(dict, "Garage")), 0);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"location", "Address*"},
        {"keeper", "Address*"},
        {"gauge", "Gauge"},
        {"gauges", "cset<Gauge>"},
        {"counts", TypeName(2) + "[3]"},
        {"refs", "hset<Address*>"},
        {"tags", "lset<" + TypeName(1) + ">"},
    };
    EXPECT_EQ(Columns(form), expected);

    // Expanded arrays and followed embedded objects.
    OdObjectForm expanded(dict);
    // With both options on, gauge is replaced by its member under a dotted name and counts by
    // three indexed columns, which makes 9. The set of Gauge objects stays one column.
    ASSERT_EQ(expanded.Build(ClassOf(dict, "Garage"), 1, 1), 0);
    const std::vector<std::pair<std::string, std::string>> wide = {
        {"location", "Address*"},
        {"keeper", "Address*"},
        {"gauge.reading", TypeName(2)},
        {"gauges", "cset<Gauge>"},
        {"counts[0]", TypeName(2)},
        {"counts[1]", TypeName(2)},
        {"counts[2]", TypeName(2)},
        {"refs", "hset<Address*>"},
        {"tags", "lset<" + TypeName(1) + ">"},
    };
    EXPECT_EQ(Columns(expanded), wide);
}

// 100 printable members: 99 columns, and the walk ends with the refusal of the 100th.
TEST_F(OqlForms, AtMost99Columns) {
    // The vector owns the factories through pointers, so they stay in place while it grows and the
    // raw pointers in list remain valid.
    std::vector<std::unique_ptr<OdMemberFactory>> members;
    std::vector<OdMemberFactory*> list;
    for (int i = 0; i < 100; ++i) {
        members.push_back(std::make_unique<OdMemberFactory>(
            1, 0, 0, static_cast<char>(OdT_LONG), OdString(("m" + std::to_string(i)).c_str()), 0));
        list.push_back(members.back().get());
    }
    OdInheritFactory object{1, OdString("OdObject")};
    OdInheritFactory* bases[1] = {&object};
    // The count 100 has to equal the size of list, whose data pointer is passed. Nothing may be
    // appended to list after this.
    OdClassFactory wide{OdClassId(500, 1), OdFACTORY_PERS_CLASS, 1, OdString("Wide"), 0, 1,
                        bases, 100, list.data(), 0, nullptr};
    OdMetaTypeFactory* classes[2] = {&wide, nullptr};
    // The fixture's own pointer holds this dictionary, so TearDown destroys it while the kernel is
    // still up.
    extra = std::make_unique<OdClassDict>();
    ASSERT_EQ(OdBuildMemoryDictionary(*extra, classes), 0);

    OdObjectForm form(extra.get());
    // Build reports the refusal but keeps what it had added: m0 to m98, so the last valid index is
    // 98.
    EXPECT_EQ(form.Build(ClassOf(extra.get(), "Wide")), -1);
    EXPECT_EQ(form.GetColumnCount(), 99);
    EXPECT_EQ(Text(form.GetColumn(98).Name), "m98");
    EXPECT_EQ(form.AddColumn(OdString("more"), OdString("x")), -1);
    // Reset empties the form after a failed Build.
    form.Reset();
    EXPECT_EQ(form.GetColumnCount(), 0);
    EXPECT_EQ(form.IsVisible(0), 0);
}

TEST(OqlFormBuilder, WithoutFormOrClass) {
    OdFormBuilder builder(nullptr);
    OdObjectForm form(nullptr);
    // Form and class are both missing here, and the code is that of the missing form, so the form
    // is looked at first. With a form present, the missing class gives -2002.
    EXPECT_EQ(builder.Build(nullptr, nullptr, 0, 0), -3032);
    EXPECT_EQ(builder.Build(nullptr, &form, 0, 0), -2002);
}

}  // namespace
