// The subdivide-segment and combine-objects dialogs (see subdivdlg.h).
#include <ui/dialogs/subdivdlg.h>

#include <ui/dialogs/editconv.h>
#include <ui/dialogs/validtrs.h>
#include <ui/gvsdoc.h>

#include <nobject/dictclasses.h>
#include <nobject/units.h>

#include <odtypes/odstring.h>

#include <uiframe/services.h>

#include <cstdio>
#include <cstdlib>

#include "../dialogunits.h"

using namespace uiframe;
using ui_dialog::Control;

namespace {

constexpr unsigned kNumberTextLimit = 7;
constexpr unsigned kLengthTextLimit = 11;
// The caption "Length " has 7 characters and passes this cut whole.
constexpr std::size_t kLengthLabelLimit = 18;
// One more than the limit given to the edit, so text within that limit is parsed whole.
constexpr std::size_t kNumberTextRead = 8;

// Built on the first call and kept for the rest of the program, so the returned reference stays
// valid. The ids must match those the dialog's constructor gives its control objects, because the
// two are paired by id.
const TDialogTemplate& SubdivideTemplate() {
    static const TDialogTemplate tpl{
        "Subdivide Segment",
        ui_dialog::DluX(236),
        ui_dialog::DluY(112),
        {Control(-1, TControlKind::GroupBox, "", 6, 2, 166, 38),
         Control(kSubdivideName, TControlKind::Static, "Name", 12, 12, 154, 10),
         Control(kSubdivideLengthLabel, TControlKind::Static, "Length ", 12, 25, 80, 10),
         Control(kSubdivideCurrentLength, TControlKind::Static, "current length", 96, 25, 70, 10),
         Control(-1, TControlKind::GroupBox, "Subdivide By:", 6, 44, 166, 62),
         Control(kSubdivideNumberRadio, TControlKind::RadioButton, "Number of Segments:", 12, 56, 96, 11),
         Control(kSubdivideNumberEdit, TControlKind::Edit, "", 116, 55, 48, 13),
         Control(kSubdivideLengthRadio, TControlKind::RadioButton, "Length of Resulting Segments", 12, 73, 150, 11),
         Control(kSubdivideLengthUnits, TControlKind::Static, "Length", 24, 89, 88, 10),
         Control(kSubdivideLengthEdit, TControlKind::Edit, "", 116, 88, 48, 13),
         Control(IDOK, TControlKind::DefButton, "OK", 180, 6, 50, 15),
         Control(IDCANCEL, TControlKind::Button, "Cancel", 180, 25, 50, 15),
         Control(kDialogHelpButton, TControlKind::Button, "Help", 180, 44, 50, 15)}};
    return tpl;
}

// The radio buttons have no caption here because SetupWindow fills in the names of the two
// objects.
const TDialogTemplate& CombineTemplate() {
    static const TDialogTemplate tpl{
        "Combine Objects",
        ui_dialog::DluX(236),
        ui_dialog::DluY(96),
        {Control(-1, TControlKind::Static, "Name:", 10, 10, 30, 10),
         Control(kCombineNameEdit, TControlKind::Edit, "", 42, 8, 128, 13),
         Control(-1, TControlKind::GroupBox, "Take Defaults From:", 6, 30, 166, 58),
         Control(kCombineFirstRadio, TControlKind::RadioButton, "", 14, 44, 150, 11),
         Control(kCombineSecondRadio, TControlKind::RadioButton, "", 14, 62, 150, 11),
         Control(IDOK, TControlKind::DefButton, "OK", 180, 6, 50, 15),
         Control(IDCANCEL, TControlKind::Button, "Cancel", 180, 25, 50, 15),
         Control(kDialogHelpButton, TControlKind::Button, "Help", 180, 44, 50, 15)}};
    return tpl;
}

// Called within the base-class initializer, so the template is registered before the TDialog
// constructor receives the id. The template goes in under standardId, while resId is passed
// through unchanged.
int Registered(int resId, int standardId, const TDialogTemplate& tpl) {
    ui_dialog::RegisterOnce(standardId, tpl);
    return resId;
}

// Returns its own copy, because the characters belong to the local OdString. A null object or null
// character pointer gives an empty string; building a std::string from a null pointer would be
// undefined.
std::string NameOf(FPolylineObject* object) {
    if (object == nullptr) return {};
    OdString text;
    object->GetName(text);
    const char* chars = text.StrGet();
    return chars ? chars : "";
}

}  // namespace

// ---------------------------------------------------------------------------------------------

FSmallObjectDialog::FSmallObjectDialog(TWindow* parent, int resId, TModule* module) : TDialog(parent, resId, module) {}

bool FSmallObjectDialog::CanClose() {
    // Help is closed before the fields are checked, so it goes away even when the close is then
    // refused. Clearing the flag keeps HELP_QUIT from being sent again on the next attempt.
    if (helpShown) {
        WinHelp("rkv.hlp", HELP_QUIT, 0);
        helpShown = false;
    }
    // A disabled field is not the user's choice: only the enabled ones are checked.
    for (TWindow* child : Children()) {
        auto* edit = dynamic_cast<TEdit*>(child);
        // An edit without a validator is passed over, as is one that has no window yet. The first
        // field that fails takes the focus and ends the search.
        if (edit && edit->IsWindow() && edit->IsWindowEnabled() && edit->GetValidator() && !edit->IsValid(true)) {
            edit->SetFocus();
            return false;
        }
    }
    return TWindow::CanClose();
}

// Cancelling takes the same route as OK, so it also closes help and also stays open while an
// enabled field fails its check.
void FSmallObjectDialog::CmCancel() {
    if (CanClose()) EndDialog(IDCANCEL);
}

void FSmallObjectDialog::CmHelp() {
    // Keeps the result of the call, so CanClose sends HELP_QUIT only after help was really opened.
    // The help topic number is the dialog's resource id.
    helpShown = WinHelp("rkv.hlp", HELP_CONTEXT, static_cast<uintptr_t>(GetResId()));
}

// ---------------------------------------------------------------------------------------------

FSubDivideSegmentDialog::FSubDivideSegmentDialog(TWindow* parent, FGVSDocument* document, FPolylineObject* object,
                                                 FPoint* firstPoint, float segmentLength, int16_t& numberOfSegments,
                                                 float& resultLength, int resId, TModule* module)
    : FSmallObjectDialog(parent, Registered(resId, kSubdivideDialogResource, SubdivideTemplate()), module),
      document(document),
      object(object),
      firstPoint(firstPoint),
      segmentLength(segmentLength),
      numberOfSegments(numberOfSegments),
      resultLength(resultLength) {
    // Both results start at -1 and CmOk assigns at most one of them. After a cancel both are still
    // -1; after OK the one that changed tells the caller which way of dividing was chosen.
    numberOfSegments = -1;
    resultLength = -1.0f;
    nameText = new TStatic(this, kSubdivideName);
    lengthLabel = new TStatic(this, kSubdivideLengthLabel);
    currentLength = new TStatic(this, kSubdivideCurrentLength);
    numberRadio = new TRadioButton(this, kSubdivideNumberRadio);
    lengthRadio = new TRadioButton(this, kSubdivideLengthRadio);
    numberEdit = new TEdit(this, kSubdivideNumberEdit, kNumberTextLimit);
    // With at most 99 accepted, the narrowing to int16_t in CmOk cannot lose digits.
    numberEdit->SetValidator(new FInt16RangeValidator(0, 99, kNumberTextLimit));
    lengthEdit = new FFloat32EditConverter(this, kSubdivideLengthEdit, kLengthTextLimit, kSubdivideLengthUnits,
                                           new FFloat32RangeValidator(0.0f, 99999.0f, kLengthTextLimit, "%.2f"));
}

FSubDivideSegmentDialog::~FSubDivideSegmentDialog() = default;

// Without a document the units fall back to 0. Reading and writing the length field both go
// through here, so the two directions agree.
int FSubDivideSegmentDialog::Units() const { return document ? document->GetUnits() : 0; }

void FSubDivideSegmentDialog::SetupWindow() {
    TDialog::SetupWindow();
    // The heading joins object name and point number: object "Road" with first point 3 gives
    // "Road::3". A missing point counts as number 0.
    std::string name = NameOf(object) + "::" + std::to_string(firstPoint ? firstPoint->theNumber : 0);
    nameText->SetText(name);
    numberEdit->SetText("2");
    numberRadio->Check();
    lengthRadio->Uncheck();
    // Called directly so that the enabled field matches the radio button just checked.
    CmNumberOption();

    Float32MetersFeet length;
    length = segmentLength;
    // Builds on the label's present text, so it must run once per window; a second run would
    // append the unit again.
    lengthLabel->SetText(lengthLabel->GetText().substr(0, kLengthLabelLimit) + " (" + length.UnitText(Units()) + "):");
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(length.GetValue(Units())));
    currentLength->SetText(text);
    Float32MetersFeet half;
    // Matches the proposed count of 2: a segment of length 50 offers pieces of 25.
    half = 0.5f * segmentLength;
    lengthEdit->TransferValue(half, Units(), tdSetData);
}

// Besides guiding the user, this decides what CanClose checks: a bad length left in the disabled
// field no longer blocks OK.
void FSubDivideSegmentDialog::CmNumberOption() {
    lengthEdit->EnableWindow(false);
    numberEdit->EnableWindow(true);
}

// The number field keeps its text while disabled, so switching back brings the earlier entry up
// again.
void FSubDivideSegmentDialog::CmLengthOption() {
    lengthEdit->EnableWindow(true);
    numberEdit->EnableWindow(false);
}

void FSubDivideSegmentDialog::CmOk() {
    // Must come before the reads below, which rely on the enabled field having passed its
    // validator.
    if (!CanClose()) return;
    if (lengthRadio->GetCheck() == BF_CHECKED) {
        Float32MetersFeet length;
        lengthEdit->TransferValue(length, Units(), tdGetData);
        resultLength = length.Value();
    } else if (numberRadio->GetCheck() == BF_CHECKED) {
        std::string text = numberEdit->GetText().substr(0, kNumberTextRead);
        // Text "12" gives 12; text without leading digits gives 0, since atol reports no error.
        numberOfSegments = static_cast<int16_t>(std::atol(text.c_str()));
    }
    EndDialog(IDOK);
}

// ---------------------------------------------------------------------------------------------

FCombineObjectsDialog::FCombineObjectsDialog(TWindow* parent, FPolylineObject* first, FPolylineObject* second,
                                             FPolylineObject*& defaultsObject, std::string& name, int resId,
                                             TModule* module)
    : FSmallObjectDialog(parent, Registered(resId, kCombineDialogResource, CombineTemplate()), module),
      first(first),
      second(second),
      defaultsObject(defaultsObject),
      name(name) {
    // Cleared up front, so a cancelled dialog leaves a null object and an empty name.
    defaultsObject = nullptr;
    name.clear();
    nameEdit = new TEdit(this, kCombineNameEdit);
    firstRadio = new TRadioButton(this, kCombineFirstRadio);
    secondRadio = new TRadioButton(this, kCombineSecondRadio);
}

FCombineObjectsDialog::~FCombineObjectsDialog() = default;

void FCombineObjectsDialog::SetupWindow() {
    TDialog::SetupWindow();
    // The first object is the preset source of defaults, and the proposed name joins both: "A" and
    // "B" give "A-B". A null object contributes an empty name.
    const std::string firstName = NameOf(first), secondName = NameOf(second);
    firstRadio->SetText(firstName);
    secondRadio->SetText(secondName);
    firstRadio->Check();
    secondRadio->Uncheck();
    nameEdit->SetText(firstName + "-" + secondName);
}

void FCombineObjectsDialog::CmOk() {
    if (!CanClose()) return;
    // If neither button is checked, defaultsObject keeps the null from the constructor.
    if (firstRadio->GetCheck() == BF_CHECKED)
        defaultsObject = first;
    else if (secondRadio->GetCheck() == BF_CHECKED)
        defaultsObject = second;
    // The edit was created without a text limit, so the length is enforced here; the joined
    // proposal can also be longer than the limit and is cut at its end.
    name = nameEdit->GetText().substr(0, kCombinedNameLimit);
    EndDialog(IDOK);
}
