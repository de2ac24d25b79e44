// The Show/Hide dialog: the boxes of the view filter, the column buttons and the rule between
// receivers and imported contour lines.
#include <ui/filterdlg.h>

#include <uiframe/services.h>

#include "columnbutton.h"
#include "dialogunits.h"

using namespace uiframe;
using ui_dialog::Control;

namespace {

// How a box's enabled state depends on the working filter besides the allowed one.
enum class Exclusion { None, ReceiverBox, ContourBox };

// Ties one check box to two flags of the view filter. The flag it edits and the flag that permits
// it differ in the text columns: the names box "Roadways" edits flag 13 but is permitted by flag
// 1, so a kind whose objects are not allowed has its name and number boxes disabled too.
struct FilterBoxRow {
    int controlId;
    const char* label;
    int workingFlag;
    int allowedFlag;
    Exclusion exclusion;
    int column; // 0 objects, 1 names, 2 point numbers
    int row;    // y of the row in dialog units
};

// Indexed by FilterBoxRow::row and shared by the three columns, so boxes of one kind line up. The
// 11 entries cover rows 0 to 10; a new row needs a new entry here.
constexpr int kRowY[] = {19, 30, 40, 50, 61, 72, 83, 93, 103, 113, 124};
constexpr int kColumnX[] = {11, 96, 183};

// The order matters: a row's position is also the index of its check box in boxes, and the index
// constants below name positions in this table. Moving or inserting a row means changing them as
// well.
constexpr FilterBoxRow kBoxes[FFilterDialog::kFilterBoxCount] = {
    {200, "Barriers", 0, 0, Exclusion::None, 0, 0},
    {224, "Roadways", 1, 1, Exclusion::None, 0, 1},
    {223, "Receivers", 2, 2, Exclusion::ReceiverBox, 0, 2},
    {221, "Terrain Lines", 3, 3, Exclusion::None, 0, 3},
    {222, "Ground Zones", 4, 4, Exclusion::None, 0, 4},
    {203, "Tree Zones", 5, 5, Exclusion::None, 0, 5},
    {201, "Building Rows", 6, 6, Exclusion::None, 0, 6},
    {202, "Contour Zones", 7, 7, Exclusion::None, 0, 7},
    {233, "DXF Objects", 8, 8, Exclusion::None, 0, 8},
    {234, "DXF Background", 11, 11, Exclusion::None, 0, 9},
    {237, "Contour ", 10, 10, Exclusion::ContourBox, 0, 10},
    {208, "Barriers", 12, 0, Exclusion::None, 1, 0},
    {207, "Roadways", 13, 1, Exclusion::None, 1, 1},
    {206, "Receivers", 14, 2, Exclusion::ReceiverBox, 1, 2},
    {205, "Terrain Lines", 15, 3, Exclusion::None, 1, 3},
    {204, "Ground Zones", 16, 4, Exclusion::None, 1, 4},
    {209, "Tree Zones", 17, 5, Exclusion::None, 1, 5},
    {219, "Building Rows", 18, 6, Exclusion::None, 1, 6},
    {218, "Contour Zones", 19, 7, Exclusion::None, 1, 7},
    {235, "DXF Objects", 20, 8, Exclusion::None, 1, 8},
    {214, "Barriers", 21, 0, Exclusion::None, 2, 0},
    {213, "Roadways", 22, 1, Exclusion::None, 2, 1},
    {212, "Receivers", 23, 2, Exclusion::ReceiverBox, 2, 2},
    {211, "Terrain Lines", 24, 3, Exclusion::None, 2, 3},
    {210, "Ground Zones", 25, 4, Exclusion::None, 2, 4},
    {215, "Tree Zones", 26, 5, Exclusion::None, 2, 5},
    {217, "Building Rows", 27, 6, Exclusion::None, 2, 6},
    {216, "Contour Zones", 28, 7, Exclusion::None, 2, 7},
    {236, "DXF Objects", 29, 8, Exclusion::None, 2, 8},
};

// Indexes into kBoxes.
constexpr int kObjectsFirst = 0;     // 0..10: the objects column, DXF background and "Contour "
constexpr int kObjectsCount = 11;
constexpr int kTextFirst = 11;       // 11..19: the names
constexpr int kNumbersFirst = 20;    // 20..28: the point numbers
constexpr int kKindCount = 9;        // kinds 0..8 in each of the name and number columns
// These are positions in kBoxes, neither control ids nor flags. Position 13, for instance, is the
// receivers' names box with id 206 and flag 14.
constexpr int kReceiverObjects = 2;
constexpr int kReceiverText = 13;
constexpr int kReceiverNumbers = 22;
constexpr int kContourLines = 10;
constexpr int kReceiverBoxes[] = {kReceiverObjects, kReceiverText, kReceiverNumbers};

// The column buttons, after the 29 boxes: (id, column, Set All or Clear All), field order.
struct ColumnButtonRow {
    int controlId;
    const char* label;
    int column;
    int y;
};
// Row i becomes boxes[kFilterBoxCount + i], that is 29 to 34. The handlers below find these
// buttons by control id, so the ids here and there must agree.
constexpr ColumnButtonRow kColumnButtons[] = {
    {225, "Set All", 1, 144}, {226, "Clear All", 1, 154}, {227, "Set All", 2, 144},
    {228, "Clear All", 2, 154}, {229, "Set All", 0, 144}, {230, "Clear All", 0, 154},
};

const TDialogTemplate& FilterTemplate() {
    // Built once by the lambda and kept for the life of the program, so the reference returned
    // stays good.
    static const TDialogTemplate tpl = [] {
        TDialogTemplate made{"Show/Hide RKV Objects", ui_dialog::DluX(317), ui_dialog::DluY(178), {}};
        const char* groups[] = {"Show Objects", "Show Text", "Show Point Numbers"};
        const int groupX[] = {5, 90, 177};
        for (int column = 0; column < 3; ++column)
            made.controls.push_back(
                Control(-1, TControlKind::GroupBox, groups[column], groupX[column], 5, 80, 165));
        for (const FilterBoxRow& box : kBoxes)
            made.controls.push_back(Control(box.controlId, TControlKind::CheckBox, box.label,
                                            kColumnX[box.column], kRowY[box.row], 72, 10));
        for (const ColumnButtonRow& button : kColumnButtons)
            made.controls.push_back(Control(button.controlId, TControlKind::CheckBox, button.label,
                                            kColumnX[button.column] + 6, button.y, 54, 10));
        made.controls.push_back(Control(IDOK, TControlKind::DefButton, "OK", 270, 14, 37, 23));
        made.controls.push_back(Control(IDCANCEL, TControlKind::Button, "Cancel", 270, 49, 37, 23));
        made.controls.push_back(Control(kHelpButtonId, TControlKind::Button, "Help", 270, 84, 37, 23));
        return made;
    }();
    return tpl;
}

// Called from the constructor's initializer list, so that the template is registered before
// TDialog receives the resource id. It registers under kFilterDialogResource whatever resId is,
// and passes resId through.
int RegisteredFilterTemplate(int resId) {
    ui_dialog::RegisterOnce(kFilterDialogResource, FilterTemplate());
    return resId;
}

}  // namespace

// A null filter is replaced by the member missing, so the other methods can use both pointers
// without a test. With a null working filter the user's choices end up in missing and do not reach
// the caller.
FFilterDialog::FFilterDialog(TWindow* parent, FViewFilter* working, const FViewFilter* allowed,
                             int resId, TModule* module)
    : TDialog(parent, RegisteredFilterTemplate(resId), module),
      working(working != nullptr ? working : &missing),
      allowed(allowed != nullptr ? allowed : &missing) {
    for (int i = 0; i < kFilterBoxCount; ++i) boxes[i] = new TCheckBox(this, kBoxes[i].controlId);
    for (int i = 0; i < 6; ++i)
        boxes[kFilterBoxCount + i] = new FPushLikeCheckBox(this, kColumnButtons[i].controlId);
}

FFilterDialog::~FFilterDialog() {
    Destroy(IDCANCEL);
}

// Covers the 29 filter boxes and the six column buttons after them, indexes 0 to 34; other indexes
// give null.
TCheckBox* FFilterDialog::FilterBox(int index) const {
    return index >= 0 && index < kFilterBoxCount + 6 ? boxes[index] : nullptr;
}

// Searches the column buttons too. An unknown id gives null, which UncheckColumnButtons does not
// test for, so it must be called with ids from kColumnButtons.
TCheckBox* FFilterDialog::BoxWithId(int controlId) const {
    for (TCheckBox* box : boxes)
        if (box->GetId() == controlId) return box;
    return nullptr;
}

bool FFilterDialog::Checked(int index) const {
    return boxes[index]->GetCheck() == BF_CHECKED;
}

void FFilterDialog::SetChecked(int index, bool on) {
    boxes[index]->SetCheck(on ? BF_CHECKED : BF_UNCHECKED);
}

void FFilterDialog::Enable(int index, bool on) {
    boxes[index]->EnableWindow(on);
}

bool FFilterDialog::AnyReceiverChecked() const {
    for (int index : kReceiverBoxes)
        if (Checked(index)) return true;
    return false;
}

// The enabled states are worked out from the filters and not from the check marks, because the
// boxes are filled by the Transfer at the end. If the working filter shows contour lines, for
// example, the three receiver boxes start disabled even where receivers are allowed.
void FFilterDialog::SetupWindow() {
    TDialog::SetupWindow();
    ui_dialog::AddShadedFrame(GetWidget(), 262, 5, 0, 165);
    for (int i = 0; i < kFilterBoxCount; ++i) {
        const FilterBoxRow& box = kBoxes[i];
        bool enabled = allowed->Flag(box.allowedFlag);
        if (box.exclusion == Exclusion::ReceiverBox)
            enabled = enabled && !working->Flag(FViewFilter::kContourDXF);
        else if (box.exclusion == Exclusion::ContourBox)
            enabled = enabled && !working->Flag(FViewFilter::kReceivers);
        Enable(i, enabled);
    }
    Transfer(nullptr, tdSetData);
}

// Any direction other than tdGetData fills the boxes from the working filter. Disabled boxes are
// transferred like the others, so their flags keep the value they show. The pointer argument is
// not used.
unsigned FFilterDialog::Transfer(void*, int direction) {
    for (int i = 0; i < kFilterBoxCount; ++i) {
        if (direction == tdGetData)
            working->SetFlag(kBoxes[i].workingFlag, Checked(i));
        else
            SetChecked(i, working->Flag(kBoxes[i].workingFlag));
    }
    return kFilterBoxCount;
}

bool FFilterDialog::CanClose() {
    if (helpShown) WinHelp("rkv.hlp", HELP_QUIT, 0);
    return TDialog::CanClose();
}

// A refusal by CanClose leaves the working filter untouched. The boxes are read before Destroy
// ends the dialog.
void FFilterDialog::CmOk() {
    if (!CanClose()) return;
    Transfer(nullptr, tdGetData);
    Destroy(IDOK);
}

// The working filter is not written, so after Cancel it still holds what the caller passed in.
void FFilterDialog::CmCancel() {
    if (!CanClose()) return;
    Destroy(IDCANCEL);
}

void FFilterDialog::CmHelp() {
    // The result is kept so that CanClose sends HELP_QUIT only if help was opened.
    helpShown = WinHelp("rkv.hlp", HELP_CONTEXT, static_cast<uintptr_t>(kFilterDialogResource));
}

// The Set All and Clear All buttons are check boxes underneath; taking their check off after the
// action makes them ready for the next click.
void FFilterDialog::UncheckColumnButtons(int setAllId, int clearAllId) {
    BoxWithId(setAllId)->Uncheck();
    BoxWithId(clearAllId)->Uncheck();
}

// Names and point numbers: every kind the view kind allows; the receivers' box only while
// "Contour " is unchecked.
void FFilterDialog::SetAllText() {
    for (int kind = 0; kind < kKindCount; ++kind) {
        const int index = kTextFirst + kind;
        if (!allowed->Flag(kBoxes[index].allowedFlag)) continue;
        if (index == kReceiverText && Checked(kContourLines)) continue;
        SetChecked(index, true);
    }
    // The receivers' names box may just have been checked, in which case "Contour " has to be
    // disabled.
    ReceiversClicked();
    UncheckColumnButtons(225, 226);
}

// Clears boxes of kinds that are not allowed as well. Once no receiver box is checked in any of
// the three columns, ReceiversClicked enables "Contour " again.
void FFilterDialog::ClearAllText() {
    for (int kind = 0; kind < kKindCount; ++kind) SetChecked(kTextFirst + kind, false);
    ReceiversClicked();
    UncheckColumnButtons(225, 226);
}

void FFilterDialog::SetAllNumbers() {
    for (int kind = 0; kind < kKindCount; ++kind) {
        const int index = kNumbersFirst + kind;
        if (!allowed->Flag(kBoxes[index].allowedFlag)) continue;
        // Receivers and contour lines exclude each other, so a checked "Contour " keeps position
        // 22 out of Set All.
        if (index == kReceiverNumbers && Checked(kContourLines)) continue;
        SetChecked(index, true);
    }
    ReceiversClicked();
    UncheckColumnButtons(227, 228);
}

void FFilterDialog::ClearAllNumbers() {
    for (int kind = 0; kind < kKindCount; ++kind) SetChecked(kNumbersFirst + kind, false);
    ReceiversClicked();
    UncheckColumnButtons(227, 228);
}

// The objects column leaves the enabled states as they are.
void FFilterDialog::SetAllObjects() {
    for (int index = kObjectsFirst; index < kObjectsFirst + kObjectsCount; ++index) {
        // "Contour " is decided after the loop, when the receivers' box has its final state. With
        // both allowed and "Contour " unchecked, the loop checks Receivers, AnyReceiverChecked is
        // then true and "Contour " stays unchecked.
        if (index == kContourLines) continue;
        if (!allowed->Flag(kBoxes[index].allowedFlag)) continue;
        if (index == kReceiverObjects && Checked(kContourLines)) continue;
        SetChecked(index, true);
    }
    if (allowed->Flag(FViewFilter::kContourDXF) && !AnyReceiverChecked())
        SetChecked(kContourLines, true);
    UncheckColumnButtons(229, 230);
}

void FFilterDialog::ClearAllObjects() {
    for (int index = kObjectsFirst; index < kObjectsFirst + kObjectsCount; ++index)
        SetChecked(index, false);
    UncheckColumnButtons(229, 230);
}

// Changes the enabled state of "Contour ", not its check mark. One checked receiver box in any
// column is enough to disable it; it is enabled again only if the view allows contour lines.
void FFilterDialog::ReceiversClicked() {
    if (AnyReceiverChecked())
        Enable(kContourLines, false);
    else if (allowed->Flag(FViewFilter::kContourDXF))
        Enable(kContourLines, true);
}

// The counterpart of ReceiversClicked: checking "Contour " disables the receiver boxes of all
// three columns together, and unchecking it enables them if receivers are allowed.
void FFilterDialog::ContourLinesClicked() {
    if (Checked(kContourLines)) {
        for (int index : kReceiverBoxes) Enable(index, false);
    } else if (allowed->Flag(FViewFilter::kReceivers)) {
        for (int index : kReceiverBoxes) Enable(index, true);
    }
}
