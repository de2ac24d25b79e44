// The contour levels dialog (see contlevdlg.h).
#include <ui/dialogs/contlevdlg.h>

#include <ui/floatvalidator.h>

#include <nobject/dictclasses.h>

#include "../dialogunits.h"

using namespace uiframe;
using ui_dialog::Control;

namespace {

// Edits the absolute and relative contour ranges kept in the preferences, each with a minimum, a
// maximum and a step. Six edits, six validators and six value pointers run in parallel by index,
// so their order must agree throughout. SetupWindow repairs invalid levels and then shows them,
// and TransferPrefs carries values both ways, straightening reversed ranges before it stores them.
constexpr int kFirstLevelEdit = 101;
constexpr unsigned kLevelTextLimit = 200;
constexpr int kLevelEditWidth = 6;

TDialogTemplate LevelsTemplate() {
    TDialogTemplate tpl{"Define Contour Levels", ui_dialog::DluX(382), ui_dialog::DluY(134), {}};
    auto add = [&tpl](int id, TControlKind kind, const char* text, int x, int y, int w, int h) {
        tpl.controls.push_back(Control(id, kind, text, x, y, w, h));
    };
    add(-1, TControlKind::GroupBox, " Absolute Contour Levels", 8, 8, 146, 118);
    add(-1, TControlKind::GroupBox, " Relative Contour Levels", 170, 8, 146, 118);
    add(-1, TControlKind::Static, "Range Minimum (dBA):", 14, 31, 85, 10);
    add(-1, TControlKind::Static, "Range Maximum (dBA):", 14, 56, 85, 10);
    add(-1, TControlKind::Static, "Step inside range (dBA):", 14, 79, 88, 10);
    // Ids 101 to 106 must stay consecutive and in the order minimum, maximum, step, absolute
    // before relative. The constructor counts up from kFirstLevelEdit, so id 105 becomes edits[4],
    // the relative maximum.
    add(101, TControlKind::Edit, "", 104, 31, 40, 13);
    add(102, TControlKind::Edit, "", 104, 52, 40, 13);
    add(103, TControlKind::Edit, "", 104, 76, 40, 13);
    add(-1, TControlKind::Static, "Range Minimum (dB):", 176, 31, 80, 10);
    add(-1, TControlKind::Static, "Range Maximum (dB):", 176, 56, 80, 10);
    add(-1, TControlKind::Static, "Step inside range (dB):", 176, 79, 88, 10);
    add(104, TControlKind::Edit, "", 266, 31, 40, 13);
    add(105, TControlKind::Edit, "", 266, 52, 40, 13);
    add(106, TControlKind::Edit, "", 266, 76, 40, 13);
    add(-1, TControlKind::Static, "used for:", 14, 103, 38, 11);
    add(-1, TControlKind::Static, "Sound Level Contours", 53, 103, 90, 11);
    add(-1, TControlKind::Static, "used for:", 173, 103, 35, 10);
    add(-1, TControlKind::Static, "Noise Reduction Contours", 210, 103, 100, 10);
    add(-1, TControlKind::Static, "Level Difference Contours", 210, 115, 100, 10);
    add(IDOK, TControlKind::DefButton, "OK", 333, 15, 37, 25);
    add(IDCANCEL, TControlKind::Button, "Cancel", 333, 50, 37, 25);
    add(kPreferencesHelpButton, TControlKind::Button, "Help", 333, 85, 37, 25);
    return tpl;
}

int Registered(int resId) {
    ui_dialog::RegisterOnce(kContourLevelsResource, LevelsTemplate());
    return resId;
}

// The edit's value through its validator (the edit's text as the validator reads it).
float Read(TEdit& edit) {
    // Starts at zero so that the result is defined even if the transfer writes nothing.
    float value = 0.0f;
    edit.Transfer(&value, tdGetData);
    return value;
}
// Transfer takes an address, so the by-value parameter acts as the buffer and the caller's number
// is left alone.
void Show(TEdit& edit, float value) { edit.Transfer(&value, tdSetData); }

// Swaps a reversed range in its two edits.
void SwapReversed(TEdit& minimum, TEdit& maximum) {
    // Both values are read before either edit is written, otherwise the first write would destroy
    // the number needed for the second. A minimum of 80 with a maximum of 60 becomes 60 and 80;
    // equal values stay put.
    const float low = Read(minimum);
    const float high = Read(maximum);
    if (low <= high) return;
    Show(minimum, high);
    Show(maximum, low);
}

}  // namespace

FContourLevelsDialog::FContourLevelsDialog(TWindow* parent, FGVSDocument* document, int resId, TModule* module)
    : FPreferencesBaseDialog(parent, document, Registered(resId), module) {
    // Indexed like the edits. Absolute limits and both steps start at 0, while the relative
    // minimum and maximum may go down to -999, because a difference between levels can be
    // negative.
    const float minimums[6] = {0, 0, 0, -999, -999, 0};
    for (int i = 0; i < 6; ++i) {
        edits[i] = new TEdit(this, kFirstLevelEdit + i, kLevelTextLimit);
        auto* validator = new FFloat32RangeValidator(minimums[i], 999.0f, kLevelEditWidth);
        // Required by Read, Show and TransferPrefs, which hand the edit the address of a float and
        // not a text buffer.
        validator->SetOption(voTransfer);
        edits[i]->SetValidator(validator);
    }
}

void FContourLevelsDialog::SetupWindow() {
    FPreferencesBaseDialog::SetupWindow();
    if (!HasData()) return;
    // The reset changes the preferences object itself and not just the display, and has to come
    // before the transfer that shows the levels.
    if (!preferences->IsContourLevelsValid()) preferences->ResetContourLevels();
    TransferPrefs(nullptr, tdSetData);
}

int FContourLevelsDialog::TransferPrefs(void*, int direction) {
    if (!HasData()) return 0;
    FRangeStruct& absolute = preferences->theAbsoluteContourLevels;
    FRangeStruct& relative = preferences->theRelativeContourLevels;
    // The pointers lead straight into the preferences, so a tdGetData transfer writes there
    // without a further copy.
    float* values[6] = {&absolute.theMinimum, &absolute.theMaximum, &absolute.theStep,
                        &relative.theMinimum, &relative.theMaximum, &relative.theStep};
    if (direction == tdGetData) {
        // Swapping in the edits first means the loop below stores ranges already in order. The
        // steps at indexes 2 and 5 take no part.
        SwapReversed(*edits[0], *edits[1]);
        SwapReversed(*edits[3], *edits[4]);
    }
    for (int i = 0; i < 6; ++i) edits[i]->Transfer(values[i], direction);
    // The size of the six floats in bytes, 24 with four-byte floats, against 0 when there is no
    // data.
    return static_cast<int>(sizeof(float) * 6);
}
