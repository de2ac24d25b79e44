// Unit-converting edit fields and unit-labelled grid columns: the value shown and stored in each
// unit system, the label's fixed part kept across unit changes, and the column titles.
#include <ui/dialogs/editconv.h>
#include <ui/dialogs/sprddlg.h>
#include <ui/dialogs/validtrs.h>

#include <nobject/units.h>

#include <spread/spread.h>

#include <uiframe/dialog.h>
#include <uiframe/testing.h>

#include <cstring>

#include "barstest.h"

namespace {

// Sends stored values through unit-converting edit fields in both directions and compares the
// text, the label and the value read back. UnitsPage registers a small dialog template and builds
// two converters and a grid on it, and the fixture creates a new page for each test. In every
// transfer tdSetData fills the field and its label from the value, and tdGetData reads the field
// back into the value. Unit system 0 means feet and degrees F, 1 means metres and degrees C. The
// grid columns take their unit text from the same value classes.
constexpr int kTemplate = 64101;
// These ids tie the template's controls to the objects made in the constructor, so both places
// must use the same ones.
constexpr int kHeightEdit = 201, kHeightLabel = 202, kTempEdit = 203, kTempLabel = 204, kGrid = 1401;

// A page with a length field, a temperature field and a grid, as the dialog pages lay them out.
class UnitsPage : public uiframe::TDialog {
public:
    // Template() runs while the base's arguments are evaluated, so the template is registered
    // before TDialog receives its id. It has to be static, since no UnitsPage exists yet at that
    // point.
    UnitsPage() : uiframe::TDialog(nullptr, Template()) {
        Attr.visible = false;
        // The label's id goes in beside the field's own, because the converter rewrites that
        // static text whenever the units change.
        height = new FFloat32EditConverter(this, kHeightEdit, 11, kHeightLabel,
                                           new FFloat32RangeValidator(0.0f, 99999.0f, 11, "%.2f"));
        temperature = new FInt16EditConverter(this, kTempEdit, 7, kTempLabel, new FInt16RangeValidator(-999, 999, 7));
        grid = new spread::TSpread(this, kGrid);
    }
    // Registers the same template under the same id each time a page is built, and returns the id
    // so that the call can stand as a constructor argument.
    static int Template() {
        uiframe::TDialogTemplate tpl;
        tpl.caption = "Units";
        tpl.width = 360;
        tpl.height = 200;
        tpl.controls = {
            {kHeightLabel, uiframe::TControlKind::Static, "Height Above Ground", 8, 8, 190, 20},
            {kHeightEdit, uiframe::TControlKind::Edit, "", 210, 8, 80, 22},
            {kTempLabel, uiframe::TControlKind::Static, "Temp.", 8, 36, 200, 20},
            {kTempEdit, uiframe::TControlKind::Edit, "", 210, 36, 80, 22},
            {kGrid, uiframe::TControlKind::Custom, "", 8, 64, 340, 120},
        };
        uiframe::RegisterDialogTemplate(kTemplate, tpl);
        return kTemplate;
    }
    FFloat32EditConverter* height;
    FInt16EditConverter* temperature;
    spread::TSpread* grid;
};

// Gives each test a freshly created page, so label and field changes made by one test do not reach
// the next.
class EditConverters : public BarsTest {
protected:
    void SetUp() override {
        BarsTest::SetUp();
        page = std::make_unique<UnitsPage>();
        // A fatal failure in SetUp makes the test framework skip the test body, so no test works
        // on a page that was not created.
        ASSERT_TRUE(page->Create());
    }
    void TearDown() override {
        // The page goes before the base fixture is taken down, so its windows are destroyed while
        // the base's set-up still stands.
        page.reset();
        BarsTest::TearDown();
    }
    std::unique_ptr<UnitsPage> page;
};

TEST_F(EditConverters, LengthShownAndStoredInEachUnitSystem) {
    struct Case {
        const char* what;
        float stored;    // feet
        int units;
        const char* typed;  // null: the field left as shown
        const char* shown;
        const char* label;
        float storedAfter;
    };
    // Showing a value can change it. 4.92 ft is 1.4996 m, shown as 1.50, and 1.50 m read back is
    // 4.92126 ft. In feet the two decimals hold 4.92 exactly as shown, so the untouched field
    // gives the old value back.
    const Case cases[] = {
        {"english, untouched", 4.92f, 0, nullptr, "4.92", "Height Above Ground (ft):", 4.92f},
        {"metric, shown rounded", 4.92f, 1, nullptr, "1.50", "Height Above Ground (m):",
         static_cast<float>(1.5L / 0.3048L)},  // read back from what the field shows
        {"metric, typed 1.50", 0.0f, 1, "1.50", "0.00", "Height Above Ground (m):", static_cast<float>(1.5L / 0.3048L)},
        {"english, typed 12.5", 1.0f, 0, "12.5", "1.00", "Height Above Ground (ft):", 12.5f},
    };
    // The cases share one page and switch its units from feet to metres and back, which is what
    // puts the label's fixed part to the test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Float32MetersFeet value;
        value = c.stored;
        // The returned 4 equals the size of the stored float; the temperature field below answers
        // 2 for its int16_t.
        EXPECT_EQ(page->height->TransferValue(value, c.units, uiframe::tdSetData), 4u);
        EXPECT_EQ(page->height->GetText(), c.shown);
        EXPECT_EQ(page->height->UnitsLabel()->GetText(), c.label);
        if (c.typed) page->height->SetText(c.typed);
        EXPECT_EQ(page->height->TransferValue(value, c.units, uiframe::tdGetData), 4u);
        EXPECT_FLOAT_EQ(value.Value(), c.storedAfter);
        // Stricter than the line before, which allows a few units in the last place: the
        // conversion must round to the very same float as the long double quotient.
        EXPECT_EQ(value.Value(), c.storedAfter);
    }
    // 1.50 typed in a metric run is 4.9212598 ft.
    EXPECT_NEAR(static_cast<float>(1.5L / 0.3048L), 4.9212598f, 1e-6f);
    // After all those unit changes the fixed part is still the template's.
    EXPECT_EQ(page->height->LabelText(), "Height Above Ground");
}

TEST_F(EditConverters, TemperatureLabelHasNoColonAndTruncates) {
    struct Case {
        int units;
        int16_t stored;
        const char* shown;
        const char* typed;
        int16_t storedAfter;
        const char* label;
    };
    // 68 F is (68 - 32) / 1.8 = 20 C, and back 20 * 1.8 + 32 = 68, so this value survives an
    // untouched metric field.
    const Case cases[] = {
        {0, 68, "68", nullptr, 68, "Temp. (deg F)"},
        {1, 68, "20", nullptr, 68, "Temp. (deg C)"},
        {1, 68, "20", "21", 69, "Temp. (deg C)"},  // 21 * 1.8 = 37.8 -> 37, + 32
        {0, 50, "50", "-40", -40, "Temp. (deg F)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "units " << c.units << " stored " << c.stored);
        Int16DegreesCtoF value;
        value = c.stored;
        EXPECT_EQ(page->temperature->TransferValue(value, c.units, uiframe::tdSetData), 2u);
        EXPECT_EQ(page->temperature->GetText(), c.shown);
        EXPECT_EQ(page->temperature->UnitsLabel()->GetText(), c.label);
        if (c.typed) page->temperature->SetText(c.typed);
        page->temperature->TransferValue(value, c.units, uiframe::tdGetData);
        EXPECT_EQ(*value.ValueRef(), c.storedAfter);
    }
}

TEST_F(EditConverters, TheFieldRefusesWhatItsValidatorRefuses) {
    struct Case {
        const char* text;
        bool valid;
    };
    // Both limits are inclusive. Floats near 99999 are 1/128 apart, so 99999.01 becomes about
    // 99999.0078 and is still told from the limit.
    const Case cases[] = {{"0", true}, {"99999.0", true}, {"99999.01", false}, {"-1", false}, {"", true}, {"1.2.3", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        page->height->SetText(c.text);
        EXPECT_EQ(page->height->GetValidator()->IsValid(c.text), c.valid);
    }
    // Text that is no complete number is read as its leading number.
    Float32MetersFeet value;
    page->height->SetText("1.2.3");
    page->height->TransferValue(value, 0, uiframe::tdGetData);
    EXPECT_FLOAT_EQ(value.Value(), 1.2f);
    // The value still holds 1.2 from the read above, so the 0 shows that an empty field overwrites
    // it.
    page->height->SetText("");
    page->height->TransferValue(value, 0, uiframe::tdGetData);
    EXPECT_EQ(value.Value(), 0.0f);
}

TEST_F(EditConverters, ColumnTitlesTakeTheUnitOnce) {
    page->grid->SSSetMaxCols(2);
    page->grid->SSSetData(1, spread::SS_HEADER, "X");
    page->grid->SSSetData(2, spread::SS_HEADER, "Z(ground)");
    // A labeler is given only a column and the grid, so the plain title has to be in the header
    // before the first Label call.
    SSColumnUnitLabeler x(1, page->grid);
    SSColumnUnitLabeler z(2, page->grid);
    Float32MetersFeet length;
    x.Label(length.UnitText(0));
    z.Label(length.UnitText(0));
    // The header written through SS_HEADER is read back as row 0.
    EXPECT_EQ(page->grid->SSGetData(1, 0), "X (ft)");
    EXPECT_EQ(page->grid->SSGetData(2, 0), "Z(ground) (ft)");
    // A second Label replaces the unit instead of adding one: "X (ft)" becomes "X (m)".
    // "Z(ground)" has a parenthesis of its own, which must stay part of the title.
    x.Label(length.UnitText(1));
    z.Label(length.UnitText(1));
    EXPECT_EQ(page->grid->SSGetData(1, 0), "X (m)");
    EXPECT_EQ(page->grid->SSGetData(2, 0), "Z(ground) (m)");
    EXPECT_EQ(x.TitleText(), "X");

    // Nothing is checked from here on; the page is only filled with metric values for the picture.
    page->grid->SSSetColWidth(1, 10);
    page->grid->SSSetColWidth(2, 16);
    length = 4.92f;
    page->height->TransferValue(length, 1, uiframe::tdSetData);
    Int16DegreesCtoF temperature;
    temperature = 68;
    page->temperature->TransferValue(temperature, 1, uiframe::tdSetData);
    Shot(*page, "unit-labels-metric");
}

}  // namespace
