#pragma once
// Unit-converting edit fields and unit-labelled grid columns. Values are stored in English units
// inside unit values (nobject/units.h) and shown and typed in the run's unit system.
//
// FFloat32EditConverter / FInt16EditConverter: an edit control of a dialog page whose validator (a
// float or 16-bit range validator, ui/dialogs/validtrs.h) formats and reads the text under its
// transfer option. TransferValue moves one unit value between the field and the object in a unit
// system, and keeps the unit in a neighbouring static label: the label's template text is taken
// once, at the first transfer into the field, and every transfer into the field writes it again
// with the unit: "Height Above Ground (ft):" for a float field, "Temp. (deg F)" (no colon) for a
// 16-bit one. So a change of the unit system replaces the unit and keeps the fixed part.
//
// SSColumnUnitLabeler: the same for the title of one grid column ("X" -> "X (ft)" -> "X (m)").
#include <uiframe/controls.h>

#include <cstdint>
#include <string>

class Float32Converter;
class Int16Converter;

namespace spread {
class TSpread;
}

class FEditConverter : public uiframe::TEdit {
public:
    // The edit of editId (textLimit: its buffer size with the terminator) on parent with validator
    // (owned by the edit from here on; its transfer option is switched on), and the units label on
    // the static labelId of the same parent (text limit 50).
    FEditConverter(uiframe::TWindow* parent, int editId, unsigned textLimit, int labelId,
                   uiframe::TValidator* validator);

    uiframe::TStatic* UnitsLabel() const { return unitsLabel; }
    // The fixed part of the label (empty until the first transfer into the field).
    const std::string& LabelText() const { return labelText; }

protected:
    // Writes the label: the fixed part (taken from the label at the first call), " (", unit, and
    // ending ("):" or ")").
    void LabelUnits(const char* unit, const char* ending);

private:
    uiframe::TStatic* unitsLabel;
    std::string labelText;
};

class FFloat32EditConverter : public FEditConverter {
public:
    using FEditConverter::FEditConverter;
    // direction tdSetData (1): value shown in the units' display value and the label written;
    // tdGetData (0): the field's text stored into value (converted to English for units 1), whether
    // or not the user changed it. → the size the edit's transfer reports (4 with the float
    // validator).
    unsigned TransferValue(Float32Converter& value, int units, int direction);
};

class FInt16EditConverter : public FEditConverter {
public:
    using FEditConverter::FEditConverter;
    // As FFloat32EditConverter with a 16-bit value (2 with the 16-bit validator); the label ends
    // with ")" and no colon.
    unsigned TransferValue(Int16Converter& value, int units, int direction);
};

class SSColumnUnitLabeler {
public:
    // column: 1-based, as the grid counts them.
    SSColumnUnitLabeler(int column, spread::TSpread* grid);
    // The column's title (taken from the grid at the first call), " (", unit and ")".
    void Label(const char* unit);
    const std::string& TitleText() const { return titleText; }

private:
    std::string titleText;
    int column;
    spread::TSpread* grid;
};
