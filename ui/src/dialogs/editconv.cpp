// Unit-converting edit fields and unit-labelled grid columns (see editconv.h).
#include <ui/dialogs/editconv.h>

#include <nobject/units.h>

#include <spread/spread.h>

namespace {
// Shows stored values in the units the caller asks for and names that unit beside the field or in
// the grid title. On tdSetData a value goes from its converter to the field and the label is
// rewritten; on tdGetData the typed number goes back through the converter in the same units.
// Fields and columns both build titles from a remembered plain text.
constexpr unsigned kLabelLimit = 50;
}

FEditConverter::FEditConverter(uiframe::TWindow* parent, int editId, unsigned textLimit, int labelId,
                               uiframe::TValidator* validator)
    : uiframe::TEdit(parent, editId, textLimit)
{
    SetValidator(validator);
    if (validator)
        validator->SetOption(uiframe::voTransfer);
    EnableTransfer();
    unitsLabel = new uiframe::TStatic(parent, labelId, {}, kLabelLimit);
}

void FEditConverter::LabelUnits(const char* unit, const char* ending)
{
    // The plain label is read once and kept, so a later call replaces the unit instead of adding
    // another: "Z" becomes "Z (m):" and then "Z (ft):".
    if (labelText.empty())
        labelText = unitsLabel->GetText().substr(0, kLabelLimit);
    unitsLabel->SetText(labelText + " (" + (unit ? unit : "") + ending);
}

unsigned FFloat32EditConverter::TransferValue(Float32Converter& value, int units, int direction)
{
    float shown = value.GetValue(units);
    unsigned result = Transfer(&shown, direction);
    if (direction == uiframe::tdGetData) {
        value.SetValue(units, shown);
    } else if (direction == uiframe::tdSetData) {
        LabelUnits(value.UnitText(units), "):");
    }
    return result;
}

unsigned FInt16EditConverter::TransferValue(Int16Converter& value, int units, int direction)
{
    int16_t shown = value.GetValue(units);
    unsigned result = Transfer(&shown, direction);
    if (direction == uiframe::tdGetData) {
        value.SetValue(units, shown);
    } else if (direction == uiframe::tdSetData) {
        LabelUnits(value.UnitText(units), ")");
    }
    return result;
}

SSColumnUnitLabeler::SSColumnUnitLabeler(int column, spread::TSpread* grid) : column(column), grid(grid) {}

void SSColumnUnitLabeler::Label(const char* unit)
{
    // Without a grid there is no title to change.
    if (!grid)
        return;
    if (titleText.empty())
        titleText = grid->SSGetData(column, 0);
    grid->SSSetData(column, 0, titleText + " (" + (unit ? unit : "") + ")");
}
