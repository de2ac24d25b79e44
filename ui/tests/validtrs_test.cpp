// The range validators and the picture validator of the input dialogs, and the holders of loaded
// persistent objects.
#include <ui/dialogs/dbptr.h>
#include <ui/dialogs/validtrs.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "barstest.h"

using namespace uiframe;

namespace {

class Validators : public BarsTest {};

// One table for the three range validators: the typed-key check, the whole-text check and its report.
TEST_F(Validators, CharactersRangesAndReports) {
    // The constructors take the lower bound, the upper bound and the edit width. Each row carries
    // a factory, so it gets a validator of its own.
    struct Case {
        const char* name;
        std::function<std::unique_ptr<TValidator>()> make;
        const char* text;
        // The two results differ on purpose. "10.01" consists of allowed characters and passes
        // while typing, but the whole text lies above 10 and fails; an empty text counts as 0 and
        // is valid just where the range includes 0.
        bool typedAccepted;  // every key of the text passes the per-keystroke check
        bool valid;
    } cases[] = {
        {"float min 0 refuses the minus", [] { return std::make_unique<FFloat32RangeValidator>(0.0f, 10.0f, 8); }, "-1", false, false},
        {"float min -10 accepts it", [] { return std::make_unique<FFloat32RangeValidator>(-10.0f, 10.0f, 8); }, "-1", true, true},
        {"float lower bound", [] { return std::make_unique<FFloat32RangeValidator>(-10.0f, 10.0f, 8); }, "-10", true, true},
        {"float upper bound", [] { return std::make_unique<FFloat32RangeValidator>(-10.0f, 10.0f, 8); }, "10.0", true, true},
        {"float just outside", [] { return std::make_unique<FFloat32RangeValidator>(-10.0f, 10.0f, 8); }, "10.01", true, false},
        {"float exponent letter", [] { return std::make_unique<FFloat32RangeValidator>(-10.0f, 10.0f, 8); }, "1e1", false, false},
        {"float leading plus", [] { return std::make_unique<FFloat32RangeValidator>(-10.0f, 10.0f, 8); }, "+2.5", true, true},
        {"float empty, 0 in range", [] { return std::make_unique<FFloat32RangeValidator>(-10.0f, 10.0f, 8); }, "", true, true},
        {"float empty, 0 outside", [] { return std::make_unique<FFloat32RangeValidator>(20.0f, 30000.0f, 8); }, "", true, false},
        {"int16 bounds", [] { return std::make_unique<FInt16RangeValidator>(20, 80, 4); }, "80", true, true},
        {"int16 below", [] { return std::make_unique<FInt16RangeValidator>(20, 80, 4); }, "19", true, false},
        {"int16 above", [] { return std::make_unique<FInt16RangeValidator>(20, 80, 4); }, "81", true, false},
        {"int16 whole number, not its low 16 bits", [] { return std::make_unique<FInt16RangeValidator>(0, 10, 6); }, "65537", true, false},
        {"int16 70000", [] { return std::make_unique<FInt16RangeValidator>(0, 10, 6); }, "70000", true, false},
        {"int16 huge", [] { return std::make_unique<FInt16RangeValidator>(0, 10, 6); }, "99999999999999999999999", true, false},
        {"int16 minus refused at min 0", [] { return std::make_unique<FInt16RangeValidator>(0, 10, 6); }, "-0", false, false},
        {"int16 negative range", [] { return std::make_unique<FInt16RangeValidator>(-5, 5, 6); }, "-5", true, true},
        {"int16 point refused", [] { return std::make_unique<FInt16RangeValidator>(0, 10, 6); }, "1.5", false, false},
        {"int32 bounds", [] { return std::make_unique<FInt32RangeValidator>(-100000, 100000, 8); }, "-100000", true, true},
        {"int32 beyond 32 bits", [] { return std::make_unique<FInt32RangeValidator>(0, 10, 12); }, "4294967297", true, false},
        {"int32 empty, 0 outside", [] { return std::make_unique<FInt32RangeValidator>(1, 10, 8); }, "", true, false},
    };
    // The report takes its text from this string, so it has to be set before the first failing
    // row.
    app->SetString(IDS_VALINVALIDCHAR, "Invalid character in input");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto validator = c.make();
        std::string typed = c.text;
        EXPECT_EQ(validator->IsValidInput(typed, true), c.typedAccepted);
        EXPECT_EQ(validator->IsValid(c.text), c.valid);
        // A failure is reported with the filter validator's text.
        size_t before = script->MessageBoxes().size();
        // An answer is queued just for the rows that fail, because the valid ones raise no box.
        if (!c.valid) script->AnswerMessageBoxes({IDOK});
        EXPECT_EQ(validator->Valid(c.text, nullptr), c.valid);
        if (!c.valid) {
            ASSERT_EQ(script->MessageBoxes().size(), before + 1);
            EXPECT_EQ(script->MessageBoxes().back().text, "Invalid character in input");
        }
    }
}

// tdSetData writes the value into the text and tdGetData reads it back from the text. The result
// is the size of the value in bytes, 4 or 2, or 0 while the transfer option is off.
TEST_F(Validators, TransferMovesValuesOnlyWithTheOption) {
    FFloat32RangeValidator floats(-10.0f, 10.0f, 8);
    FInt16RangeValidator shorts(-100, 100, 4);
    FInt32RangeValidator longs(-1000000, 1000000, 8);
    std::string text = "7";
    float f = 0;
    EXPECT_EQ(floats.Transfer(text, &f, tdGetData), 0u) << "off: nothing moved";
    EXPECT_EQ(f, 0.0f);

    floats.SetOption(voTransfer);
    shorts.SetOption(voTransfer);
    longs.SetOption(voTransfer);
    f = 3.14159f;
    // The float is written with two decimals, so 3.14159 becomes 3.14.
    EXPECT_EQ(floats.Transfer(text, &f, tdSetData), 4u);
    EXPECT_EQ(text, "3.14");
    text = "-2.5";
    EXPECT_EQ(floats.Transfer(text, &f, tdGetData), 4u);
    EXPECT_EQ(f, -2.5f);

    int16_t s = -42;
    EXPECT_EQ(shorts.Transfer(text, &s, tdSetData), 2u);
    EXPECT_EQ(text, "-42");
    // The low 16 bits of 65537 are 1, which would look like a valid entry. The value is held at
    // 32767 instead; it also lies outside this validator's range of -100 to 100, so Transfer
    // itself does not apply the range.
    text = "65537";
    EXPECT_EQ(shorts.Transfer(text, &s, tdGetData), 2u);
    EXPECT_EQ(s, INT16_MAX) << "a number beyond 16 bits is never stored as its low bits";

    int32_t l = 123456;
    EXPECT_EQ(longs.Transfer(text, &l, tdSetData), 4u);
    EXPECT_EQ(text, "123456");
    l = -1000000;
    // The width of 4 cuts "-1000000" to its first four characters, sign included.
    FInt32RangeValidator narrow(-1000000, 1000000, 4);
    narrow.SetOption(voTransfer);
    narrow.Transfer(text, &l, tdSetData);
    EXPECT_EQ(text, "-100") << "never longer than the edit width";
    // The leading blank and the plus are passed over and reading stops at the x, which leaves 77.
    text = " +77x";
    EXPECT_EQ(longs.Transfer(text, &l, tdGetData), 4u);
    EXPECT_EQ(l, 77);
}

TEST_F(Validators, PictureValidatorKeepsItsAdviceId) {
    // Every bracketed word is one whole choice: "DGAC" is among them and "Gravel" is not. The
    // advice id comes back as it was given.
    FPictureValidator pavement("[Average][DGAC][OGAC][PCC]", 25639, false);
    EXPECT_EQ(pavement.MessageId(), 25639);
    EXPECT_TRUE(pavement.IsValid("DGAC"));
    EXPECT_FALSE(pavement.IsValid("Gravel"));
}

// An object that counts its Remember and Forget calls.
class CountedObject : public OdObject {
public:
    // Neither call frees the object, so instances can live on the stack and still be inspected
    // when their links are back at 0.
    int Remember() override { ++remembers; return ++links; }
    int Forget() override { ++forgets; return --links; }
    // links is the number of holders at the moment and starts at 0, while the other two counts
    // only grow. A balanced run ends with remembers equal to forgets.
    int links = 0, remembers = 0, forgets = 0;
};

TEST(Holders, RememberOnceForgetOnce) {
    // Both objects are declared outside the inner block, so they outlive the holders and can be
    // checked after the destructors have run.
    CountedObject a, b;
    {
        OdObjectSmartPtr holder;
        EXPECT_EQ(holder.Release(), 0) << "an empty holder calls nothing";
        EXPECT_TRUE(holder == nullptr);
        holder = &a;
        EXPECT_EQ(a.links, 1);
        // Assigning the pointer already held must not call Remember again, or one Forget would no
        // longer balance it.
        holder = &a;  // the object held already
        EXPECT_EQ(a.remembers, 1);
        OdObjectSmartPtr same(&a);
        // The second link comes from making the other holder; this assignment adds none, so both
        // counts stay at 2.
        holder = same;  // a holder of the same object
        EXPECT_EQ(a.links, 2);
        EXPECT_EQ(a.remembers, 2);
        // Letting go before taking hold again could bring the count down on the way, so
        // self-assignment must leave it at 2.
        holder = holder;  // itself
        EXPECT_EQ(a.links, 2);
        // The other holder still keeps a, so its links go from 2 to 1 while those of b go from 0
        // to 1.
        holder = &b;  // lets go of a
        EXPECT_EQ(a.links, 1);
        EXPECT_EQ(b.links, 1);
        EXPECT_TRUE(holder == &b);
        EXPECT_TRUE(holder != &a);
        OdObjectSmartPtr copy(holder);
        EXPECT_EQ(b.links, 2);
        // Release reports the links that remain and empties the holder, so the second call has
        // nothing to let go and gives 0.
        EXPECT_EQ(copy.Release(), 1) << "another holder still holds b";
        EXPECT_EQ(copy.Release(), 0);
        // The cast makes this an assignment from an object pointer; a null one lets go of b and
        // leaves the holder empty.
        holder = static_cast<OdObject*>(nullptr);
        EXPECT_EQ(b.links, 0);
    }
    // The last link to a belonged to the second holder, which went out of scope with the block.
    EXPECT_EQ(a.links, 0) << "the destructor releases";
    EXPECT_EQ(a.remembers, a.forgets);
    EXPECT_EQ(b.remembers, b.forgets);
}

}  // namespace
