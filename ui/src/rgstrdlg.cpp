// The tablet registration dialogs (rgstrdlg.h): the three templates, the capture of puck points,
// the computation of the registration matrix and its storing in the run's preferences.
#include <ui/rgstrdlg.h>

#include <ui/floatvalidator.h>
#include <ui/gvsdoc.h>
#include <ui/shellservices.h>

#include <appsvc/dberror.h>
#include <appsvc/messagebox.h>
#include <appsvc/resourcestring.h>

#include <tg/tg_geom2d.h>
#include <tg/tg_geom3d.h>

#include <uiframe/application.h>
#include <uiframe/services.h>
#include <uiframe/validators.h>

#include <cmath>
#include <cstdio>

#include "dialogunits.h"

using namespace uiframe;
using ui_dialog::Control;

namespace {

// The X field of each row's columns; Y is one id higher.
constexpr int kLeftFields[3] = {kFieldFirstLeft, kFieldSecondLeft, kFieldThirdLeft};
constexpr int kRightFields[3] = {kFieldFirstRight, kFieldSecondRight, kFieldThirdRight};
// The field a capture index points at (0-2 left column, 3-5 right column).
constexpr int kCaptureFields[6] = {kFieldFirstLeft,  kFieldSecondLeft,  kFieldThirdLeft,
                                   kFieldFirstRight, kFieldSecondRight, kFieldThirdRight};
// Eight X ids, each followed by its Y id. Every third number (202, 205 and so on) is left out, so
// the fields array, indexed by id minus kFieldFirstLeft, gets no edit at those offsets.
constexpr int kAllFields[16] = {200, 201, 203, 204, 206, 207, 209, 210,
                                212, 213, 215, 216, 218, 219, 221, 222};
// A WinHelp request for a context pop-up.
constexpr unsigned kHelpPopup = 8;
// The puck's acknowledgement (MessageBeep's simple beep).
constexpr unsigned kSimpleBeep = 0xFFFFFFFFu;
constexpr const char* kHelpFile = "rkv.hlp";

// A relative part plus a fixed one, so that the result stays above zero for v = 0: 0 gives 1e-7,
// and 90 gives 9.1e-6.
double Tolerance(double v) { return std::fabs(v) * 1e-7 + 1e-7; }

// One template: four group boxes of two field rows each under their column headings; the buttons
// down the right edge. Dialog units 215 x 250.
TDialogTemplate RegistrationTemplate(const char* caption, const char* leftHeading,
                                     const char* rightHeading) {
    TDialogTemplate tpl{caption, ui_dialog::DluX(215), ui_dialog::DluY(250), {}};
    const char* groups[4] = {"First Point", "Second Point", "Third Point", "Verification"};
    const int leftX[4] = {kFieldFirstLeft, kFieldSecondLeft, kFieldThirdLeft, kFieldTarget};
    const int rightX[4] = {kFieldFirstRight, kFieldSecondRight, kFieldThirdRight, kFieldComputed};
    const int rightHeadings[3] = {kHeadingFirstTyped, kHeadingSecondTyped, kHeadingThirdTyped};
    for (int row = 0; row < 4; ++row) {
        // The rows start at 4, 64, 124 and 184. With a box height of 56 the last one ends at 240,
        // inside the dialog's 250 units.
        const int y = 4 + row * 60;
        auto& c = tpl.controls;
        c.push_back(Control(-1, TControlKind::GroupBox, groups[row], 6, y, 160, 56));
        if (row < 3) {
            c.push_back(Control(-1, TControlKind::Static, leftHeading, 34, y + 11, 60, 9));
            // The right heading has an id of its own in each row because the typed dialog attaches
            // a TStatic to it and appends the unit. The left heading is not changed later and gets
            // -1.
            c.push_back(Control(rightHeadings[row], TControlKind::Static, rightHeading, 100, y + 11, 62, 9));
        } else {
            c.push_back(Control(kHeadingTarget, TControlKind::Static, "Target", 34, y + 11, 60, 9));
            c.push_back(Control(kHeadingComputed, TControlKind::Static, "Computed", 100, y + 11, 62, 9));
        }
        c.push_back(Control(kLabelFirstX + row, TControlKind::Static, "X:", 12, y + 24, 21, 9));
        c.push_back(Control(leftX[row], TControlKind::Edit, "", 34, y + 22, 58, 12));
        c.push_back(Control(rightX[row], TControlKind::Edit, "", 100, y + 22, 58, 12));
        // The base constructor reaches the Y labels as kLabelFirstX + 4 to kLabelFirstX + 7, so
        // kLabelFirstY has to follow directly on the four X label ids.
        c.push_back(Control(kLabelFirstY + row, TControlKind::Static, "Y:", 12, y + 39, 21, 9));
        c.push_back(Control(leftX[row] + 1, TControlKind::Edit, "", 34, y + 37, 58, 12));
        c.push_back(Control(rightX[row] + 1, TControlKind::Edit, "", 100, y + 37, 58, 12));
    }
    auto& c = tpl.controls;
    c.push_back(Control(IDOK, TControlKind::DefButton, "OK", 172, 8, 38, 16));
    c.push_back(Control(IDCANCEL, TControlKind::Button, "Cancel", 172, 28, 38, 16));
    c.push_back(Control(kRegisterRetryId, TControlKind::Button, "Retry", 172, 48, 38, 16));
    c.push_back(Control(kRegisterComputeId, TControlKind::Button, "Compute", 172, 68, 38, 16));
    c.push_back(Control(kRegisterHelpId, TControlKind::Button, "Help", 172, 88, 38, 16));
    return tpl;
}

int RegisteredTemplate(int resId) {
    // The static initializer runs once, at the first dialog, and registers the three templates
    // together whichever id was asked for. The id is returned so that the call can stand in the
    // base initializer, ahead of the TDialog constructor.
    static const bool registered = [] {
        ui_dialog::RegisterOnce(kRegisterTypedResource,
                                RegistrationTemplate("Register with Typed Coordinates", "Digitized", "Typed"));
        ui_dialog::RegisterOnce(kRegisterExistingResource,
                                RegistrationTemplate("Register using Existing Input", "Mouse", "Digitizer"));
        ui_dialog::RegisterOnce(kRegisterMatchResource,
                                RegistrationTemplate("Register with Match Line", "Current", "New"));
        return true;
    }();
    (void)registered;
    return resId;
}

// Registration works in the plane: Z is cleared, and the coordinates are narrowed to float, the
// precision in which the points are kept.
void SetPoint(FPoint& point, double x, double y) {
    point.X() = static_cast<float>(x);
    point.Y() = static_cast<float>(y);
    point.Z() = 0.0f;
}

}  // namespace

// The stored form is row by row: element 6 goes to m[1][2]. The array must hold 16 doubles.
// MatrixToStored uses the same order, and the two must change together or saved registrations
// would be misread.
void MatrixFromStored(const double* stored, TG_MATRIX_3D& out) {
    for (int i = 0; i < 16; ++i) out.m[i / 4][i % 4] = stored[i];
}

void MatrixToStored(const TG_MATRIX_3D& matrix, double* stored) {
    for (int i = 0; i < 16; ++i) stored[i] = matrix.m[i / 4][i % 4];
}

// ---- the computation ------------------------------------------------------------------------------

bool ComputeRegistrationMatrix(const FPoint& t1, const FPoint& t2, const FPoint& t3, const FPoint& s1,
                               const FPoint& s2, const FPoint& s3, FRegistration& out, int* which) {
    // Finds the matrix that takes the s points to the t points. The first two pairs fix scale,
    // rotation and position; the third pair takes no part in the matrix and merely measures how
    // well it fits.
    const TG_PNT_2D target1{t1.GetX(), t1.GetY()}, target2{t2.GetX(), t2.GetY()};
    const TG_PNT_2D source1{s1.GetX(), s1.GetY()}, source2{s2.GetX(), s2.GetY()};
    const double d1 = TG_DISTANCE(&target1, &target2);
    const double d2 = TG_DISTANCE(&source1, &source2);
    // Two coincident points give no direction and a division by zero in the scale or the
    // deviation: such input is refused.
    if (d1 <= Tolerance(0.0) || d2 <= Tolerance(0.0)) {
        // 0 names the target pair and 1 the source pair; if both coincide, the targets are named.
        // On refusal the output registration is left untouched.
        if (which != nullptr) *which = d1 <= Tolerance(0.0) ? 0 : 1;
        return false;
    }
    const double a1 = TG_ARCANGLE(1, &target1, &target2);
    const double a2 = TG_ARCANGLE(1, &source1, &source2);
    const double scale = d1 / d2;
    double rotation = a1 - a2;
    // Brings a negative difference into the full circle: a1 = 10 and a2 = 350 give 20. The
    // tolerance keeps rounding noise out of this: 90 against 90.000001 stays a tiny negative angle
    // instead of becoming almost 360.
    if (a1 + Tolerance(a1) < a2) rotation = 360.0 - a2 + a1;

    TG_MATRIX_3D m;
    TG_GETIDMATRIX3D(&m);
    // The order of the steps matters. Scaling about the first source point leaves that point in
    // place, so the next step moves it exactly to the origin, where the rotation does not shift it
    // either. With sources (2,3) and (2,7) and targets (100,100) and (200,100) the scale is 25:
    // the second source goes to (2,103), (0,100), (100,0) and lands on (200,100).
    const TG_PNT_3D centre{source1.x, source1.y, 0.0};
    TG_SCALEMATRIX3D(scale, scale, scale, &centre, &m);
    TG_TRANSLATEMATRIX3D(-source1.x, -source1.y, 0.0, &m);
    TG_ROTATIONMATRIX3D(2, rotation, nullptr, &m);
    TG_TRANSLATEMATRIX3D(target1.x, target1.y, 0.0, &m);

    const TG_PNT_3D third{s3.GetX(), s3.GetY(), 0.0};
    TG_PNT_3D mapped{0.0, 0.0, 0.0};
    TG_TRANSFORMPNT3D(&m, &third, &mapped);
    const TG_PNT_3D wanted{t3.GetX(), t3.GetY(), 0.0};
    out.scale = scale;
    out.rotation = rotation;
    // The miss of the third point as a percentage of the distance between the first two targets: a
    // miss of 3 over a distance of 200 gives 1.5.
    out.deviation = 100.0 * TG_DISTANCESPACE(&mapped, &wanted) / d1;
    out.matrix = m;
    return true;
}

// ---- base dialog ------------------------------------------------------------------------------------

FRegisterBaseDialog::FRegisterBaseDialog(TWindow* parent, FGVSDocument* run, int resId)
    : TDialog(parent, RegisteredTemplate(resId)),
      FDigitizerWindow(static_cast<TDialog&>(*this)),
      document(run) {
    // Each edit gets a float validator that also does the transfer, which is why Transfer can be
    // handed the address of a float. The extra character in the edit's limit is for the
    // terminator.
    for (int id : kAllFields) {
        auto* edit = new TEdit(this, id, kRegisterFieldChars + 1);
        auto* validator = new FFloat32RangeValidator(-kRegisterFieldLimit, kRegisterFieldLimit,
                                                     static_cast<int>(kRegisterFieldChars));
        validator->SetOption(voTransfer);
        edit->SetValidator(validator);
        fields[id - kFieldFirstLeft] = edit;
    }
    // Labels 0 to 3 are the X labels of the four rows and 4 to 7 the Y labels; the profile dialog
    // relies on this order when it renames them.
    for (int i = 0; i < 8; ++i) labels[i] = new TStatic(this, kLabelFirstX + i, i < 4 ? "X:" : "Y:",
                                                         kRegisterLabelChars + 1);
    okButton = new TButton(this, IDOK, "OK", true);
    cancelButton = new TButton(this, IDCANCEL, "Cancel");
    retryButton = new TButton(this, kRegisterRetryId, "Retry");
    computeButton = new TButton(this, kRegisterComputeId, "Compute");
    // The identity stands until a stored or computed matrix replaces it. The preferences are held
    // for the life of the dialog and released in the destructor; they stay unset without a
    // document.
    TG_GETIDMATRIX3D(&matrix);
    if (document != nullptr) preferences = document->GetRunPreferences();
}

FRegisterBaseDialog::~FRegisterBaseDialog() {
    // Cancelling in the middle of a capture does not pass through EndCapture, so the tablet is
    // switched off here as well.
    DisableTablet();
    if (preferences != nullptr) preferences->Forget();
    preferences = nullptr;
}

// The id must be one of kAllFields; there is no check, and an id in a gap has no edit behind it.
TEdit& FRegisterBaseDialog::Field(int id) { return *fields[id - kFieldFirstLeft]; }

void FRegisterBaseDialog::SetupWindow() {
    TDialog::SetupWindow();
    FDigitizerWindow::SetupWindow();
    // Fields are locked at first, since tablet points are filled in by code. The typed dialog
    // later unlocks the right column, which is the one the user types.
    for (int id : kAllFields) Field(id).EnableWindow(false);
    StartCapture(0);
    changed = false;
    if (document != nullptr && preferences != nullptr) Transfer(nullptr, tdSetData);
}

void FRegisterBaseDialog::PopupHelp(int topic) {
    if (preferences != nullptr && preferences->thePopupHelp != 0)
        WinHelp(kHelpFile, kHelpPopup, static_cast<uintptr_t>(topic));
}

void FRegisterBaseDialog::MovePointerToField(int16_t index) {
    // NextPoint runs one past the last field, so index 6 arrives here in normal use and is
    // ignored, as is a call before the window exists.
    if (index < 0 || index > 5 || !IsWindow()) return;
    const TRect rect = Field(kCaptureFields[index]).GetWindowRect();
    SetCursorPos(rect.left, rect.top);
}

// Starts or restarts a capture at the given field. OK and Compute stay disabled until
// EndCapture(true), so that a half-filled set of points cannot be computed.
void FRegisterBaseDialog::StartCapture(int16_t index) {
    okButton->EnableWindow(false);
    computeButton->EnableWindow(false);
    captureIndex = index;
    SetRegistrationCursor(true);
    EnableTablet();
    MovePointerToField(index);
}

// With false the tablet is released but the buttons stay disabled: the typed dialog uses this when
// the tablet points are complete while typed values may still be lacking.
void FRegisterBaseDialog::EndCapture(bool enableButtons) {
    if (enableButtons) {
        okButton->EnableWindow(true);
        computeButton->EnableWindow(true);
    }
    SetCursor(nullptr, IDC_ARROW);
    DisableTablet();
}

// The index may leave the column being captured. In the typed dialog it goes from 2 to 3 after the
// last puck point, which puts the pointer on the first right-hand field.
void FRegisterBaseDialog::NextPoint() {
    ++captureIndex;
    MovePointerToField(captureIndex);
}

unsigned FRegisterBaseDialog::TransferPoint(FPoint& point, int xField, int direction) {
    float x = point.GetX();
    float y = point.GetY();
    unsigned moved = Field(xField).Transfer(&x, direction);
    moved += Field(xField + 1).Transfer(&y, direction);
    // The fields work on float copies, so the point is written back only when reading from the
    // dialog.
    if (direction == tdGetData) {
        point.X() = x;
        point.Y() = y;
    }
    return moved;
}

// Tablet coordinates are stored and shown as they come, without conversion to the run's units.
void FRegisterBaseDialog::SetTabletPoint(int32_t x, int32_t y, FPoint& point, int xField, int yField) {
    SetPoint(point, x, y);
    float fx = static_cast<float>(x), fy = static_cast<float>(y);
    Field(xField).Transfer(&fx, tdSetData);
    Field(yField).Transfer(&fy, tdSetData);
}

// The coordinate is held in unit 0 and shown in the document's units, so both directions convert.
// Without a document the units are 0 on both sides.
unsigned FRegisterBaseDialog::TransferLength(int field, FCoordinate& coordinate, int direction) {
    const int units = document != nullptr ? document->GetUnits() : 0;
    if (direction == tdSetData) {
        float shown = static_cast<float>(coordinate.Convert(0, coordinate.Value(), units));
        return Field(field).Transfer(&shown, tdSetData);
    }
    float typed = 0.0f;
    const unsigned moved = Field(field).Transfer(&typed, tdGetData);
    coordinate = static_cast<float>(coordinate.Convert(units, typed, 0));
    return moved;
}

// Moves both columns unconverted; the buffer argument is ignored because the points are members.
// The typed dialog replaces this to convert its right column.
unsigned FRegisterBaseDialog::Transfer(void*, int direction) {
    unsigned moved = 0;
    for (int i = 0; i < 3; ++i) {
        moved += TransferPoint(left[i], kLeftFields[i], direction);
        moved += TransferPoint(right[i], kRightFields[i], direction);
    }
    return moved;
}

// Shows the wanted third point beside the third source point as mapped by the matrix, so a perfect
// fit shows equal pairs. It has to follow a successful ComputeRegistration, which sets the matrix.
void FRegisterBaseDialog::ShowVerification(const FPoint& target, const FPoint& source) {
    float values[2] = {target.GetX(), target.GetY()};
    Field(kFieldTarget).Transfer(&values[0], tdSetData);
    Field(kFieldTarget + 1).Transfer(&values[1], tdSetData);
    const TG_PNT_3D from{source.GetX(), source.GetY(), 0.0};
    TG_PNT_3D mapped{0.0, 0.0, 0.0};
    TG_TRANSFORMPNT3D(&matrix, &from, &mapped);
    values[0] = static_cast<float>(mapped.x);
    values[1] = static_cast<float>(mapped.y);
    Field(kFieldComputed).Transfer(&values[0], tdSetData);
    Field(kFieldComputed + 1).Transfer(&values[1], tdSetData);
}

bool FRegisterBaseDialog::ComputeRegistration(const FPoint& t1, const FPoint& t2, const FPoint& t3,
                                              const FPoint& s1, const FPoint& s2, const FPoint& s3) {
    FRegistration registration;
    int which = 0;
    // On failure the former matrix and deviation are kept, and the computed flag tells
    // StoreRegistration not to go on.
    computed = ComputeRegistrationMatrix(t1, t2, t3, s1, s2, s3, registration, &which);
    if (!computed) {
        const bool targetsRight = TargetsAreRight();
        // Turns the failing pair into a screen column. With the targets on the right, which = 0
        // names the right heading and which = 1 the left; with the targets on the left it is the
        // other way round.
        const bool rightColumn = which == 0 ? targetsRight : !targetsRight;
        char text[256];
        std::snprintf(text, sizeof text, kCoincidentPointsFormat,
                      rightColumn ? RightHeading() : LeftHeading());
        AskUser(AsFWindow(this), text, kRegistrationWarningCaption, OdMB_OK);
        return false;
    }
    // Kept in memory at every computation, whatever the kind of registration; they reach the
    // database with the preferences' next store.
    if (preferences != nullptr) {
        preferences->theDXFRegistrationAngle = static_cast<float>(registration.rotation);
        preferences->theDXFRegistrationScale = static_cast<float>(registration.scale);
    }
    matrix = registration.matrix;
    deviation = registration.deviation;
    return true;
}


// Loads the matrix from the preferences or writes it to them, in memory alone; StoreRegistration
// does the database store afterwards. The flag is optional because the DXF registration passes
// none.
void FRegisterBaseDialog::ExchangeStored(bool store, double* stored, int16_t* registeredFlag) {
    if (!store) {
        MatrixFromStored(stored, matrix);
        return;
    }
    MatrixToStored(matrix, stored);
    if (registeredFlag != nullptr) *registeredFlag = 1;
}

// Both callers check the preferences first, as they are used here without a test. The base
// CanClose is named explicitly: this class's own would ask about saving and call this method
// again.
bool FRegisterBaseDialog::StoreRegistration() {
    // A field out of range is reported by its validator before anything is computed or stored.
    if (!TDialog::CanClose()) return false;
    // Computes anew from the fields as they stand, so that the stored matrix matches the screen
    // even if Compute was not pressed after the last edit.
    CmCompute();
    if (!computed) return false;
    // A large deviation only warns; the registration is stored all the same.
    if (deviation > kRegisterDeviationLimit) {
        char text[128];
        std::snprintf(text, sizeof text, kThirdPointOffFormat, deviation);
        AskUser(AsFWindow(this), text, kRegistrationWarningCaption, OdMB_OK);
    }
    ExchangeMatrix(true);
    const int status = preferences->Store(OdDEEP);
    if (status != 0) ReportDbError(AsFWindow(this), status, kRegisterSource, __LINE__);
    return true;
}

void FRegisterBaseDialog::CmOk() {
    // Without changes OK does nothing and the dialog stays open.
    if (!changed) return;
    if (document == nullptr || preferences == nullptr) return;
    if (!StoreRegistration()) return;
    changed = false;
    if (helpShown) WinHelp(kHelpFile, HELP_QUIT, 0);
    helpShown = false;
    Destroy(IDOK);
}

// Closes through Destroy directly, so the changes are dropped without the question that CanClose
// asks.
void FRegisterBaseDialog::CmCancel() {
    if (helpShown) WinHelp(kHelpFile, HELP_QUIT, 0);
    helpShown = false;
    Destroy(IDCANCEL);
}

void FRegisterBaseDialog::CmHelp() {
    helpShown = WinHelp(kHelpFile, HELP_CONTEXT, static_cast<uintptr_t>(GetResId()));
}

// Cancel keeps the dialog open, No drops the changes, and Yes has to store them before closing is
// allowed. Help is shut down last, when it is certain that the dialog may close.
bool FRegisterBaseDialog::CanClose() {
    if (!TDialog::CanClose()) return false;
    if (changed) {
        const char* text = FStringTable::Program().Find(kMsgRegistrationChanged);
        const int answer = AskUser(AsFWindow(this), text != nullptr ? text : "", kSaveChangesCaption,
                                   OdMB_YESNOCANCEL | OdMB_ICONQUESTION);
        if (answer == kAnswerCancel) return false;
        if (answer == kAnswerYes) {
            // Yes saves as OK does; a registration that could not be computed keeps the dialog
            // open rather than closing as if it had been saved.
            if (document == nullptr || preferences == nullptr || !StoreRegistration()) return false;
            changed = false;
            closeResult = IDOK;
        }
    }
    if (helpShown) WinHelp(kHelpFile, HELP_QUIT, 0);
    helpShown = false;
    return true;
}

void FRegisterBaseDialog::EvClose() {
    // Set before CanClose, which changes it to IDOK if the user answers Yes and the registration
    // is saved; the caller then sees the same result as after OK.
    closeResult = IDCANCEL;
    if (CanClose()) Destroy(closeResult);
}

// ---- typed coordinates ------------------------------------------------------------------------------

FRegisterTypedDialog::FRegisterTypedDialog(TWindow* parent, FGVSDocument* run, int resId)
    : FRegisterBaseDialog(parent, run, resId) {
    const int ids[5] = {kHeadingTarget, kHeadingComputed, kHeadingThirdTyped, kHeadingSecondTyped,
                        kHeadingFirstTyped};
    const char* texts[5] = {"Target", "Computed", "Typed", "Typed", "Typed"};
    for (int i = 0; i < 5; ++i) headings[i] = new TStatic(this, ids[i], texts[i], kRegisterLabelChars + 1);
}

void FRegisterTypedDialog::SetupWindow() {
    FRegisterBaseDialog::SetupWindow();
    for (int id : kRightFields) {
        Field(id).EnableWindow(true);
        Field(id + 1).EnableWindow(true);
    }
    const int units = document != nullptr ? document->GetUnits() : 0;
    const std::string unit = std::string(" (") + Float32MetersFeet().UnitText(units) + ")";
    // The unit is appended to the present text, so this must run once per window; a second pass
    // would add it again.
    for (TStatic* heading : headings) heading->SetText(heading->GetText() + unit);
    PopupHelp(kHelpRegisterTyped);
}

// Unlike the base version this converts, because the targets here are lengths held in unit 0 and
// the mapped point comes out in the same unit.
void FRegisterTypedDialog::ShowVerification(const FPoint& target, const FPoint& source) {
    const int units = document != nullptr ? document->GetUnits() : 0;
    const TG_PNT_3D from{source.GetX(), source.GetY(), 0.0};
    TG_PNT_3D mapped{0.0, 0.0, 0.0};
    TG_TRANSFORMPNT3D(&matrix, &from, &mapped);
    const Float32MetersFeet length;
    const double values[4] = {target.GetX(), target.GetY(), mapped.x, mapped.y};
    const int ids[4] = {kFieldTarget, kFieldTarget + 1, kFieldComputed, kFieldComputed + 1};
    for (int i = 0; i < 4; ++i) {
        float shown = static_cast<float>(length.Convert(0, static_cast<float>(values[i]), units));
        Field(ids[i]).Transfer(&shown, tdSetData);
    }
}

// Enables the buttons once the six typed marks are set and the tablet column is complete. Both the
// typing and the puck handler call it, so the two halves may be finished in either order.
void FRegisterTypedDialog::SetChanged(bool flag) {
    changed = flag;
    for (bool mark : typed)
        if (!mark) return;
    if (leftComplete) EndCapture(true);
}

void FRegisterTypedDialog::EvTypedChange() {
    const int ids[6] = {203, 204, 209, 210, 215, 216};
    bool any = false;
    for (int i = 0; i < 6; ++i) {
        // A mark once set stays until CmRetry, even if the edit no longer reports a modification.
        if (Field(ids[i]).IsModified()) typed[i] = true;
        any = any || typed[i];
    }
    if (any) SetChanged(true);
}

void FRegisterTypedDialog::CmRetry() {
    for (int i = 0; i < 3; ++i) {
        SetPoint(left[i], 0, 0);
        SetPoint(right[i], 0, 0);
    }
    // The marks and leftComplete go together with the points; left set, they would let SetChanged
    // enable the buttons over zeroed fields.
    for (bool& mark : typed) mark = false;
    leftComplete = false;
    Transfer(nullptr, tdSetData);
    StartCapture(0);
}

void FRegisterTypedDialog::CmCompute() {
    Transfer(nullptr, tdGetData);
    // The typed right column is the target and the digitized left column the source, so the matrix
    // leads from tablet to typed coordinates.
    if (!ComputeRegistration(right[0], right[1], right[2], left[0], left[1], left[2])) return;
    ShowVerification(right[2], left[2]);
}

void FRegisterTypedDialog::OnPuckPoint(int32_t x, int32_t y) {
    MessageBeep(kSimpleBeep);
    if (captureIndex >= 0 && captureIndex <= 2) {
        const int i = captureIndex;
        SetTabletPoint(x, y, left[i], kLeftFields[i], kLeftFields[i] + 1);
        if (i == 2) {
            // Must be set before SetChanged, which tests it. EndCapture(false) releases the tablet
            // first; SetChanged then enables the buttons if the typed values are already there.
            leftComplete = true;
            EndCapture(false);
            SetChanged(true);
        }
    }
    NextPoint();
}

unsigned FRegisterTypedDialog::Transfer(void*, int direction) {
    unsigned moved = 0;
    for (int i = 0; i < 3; ++i) {
        moved += TransferPoint(left[i], kLeftFields[i], direction);
        // Only the typed column is converted between units; the digitized one keeps raw tablet
        // values.
        moved += TransferLength(kRightFields[i], right[i].X(), direction);
        moved += TransferLength(kRightFields[i] + 1, right[i].Y(), direction);
    }
    return moved;
}

FRegisterPlanTypedDialog::FRegisterPlanTypedDialog(TWindow* parent, FGVSDocument* run, int resId)
    : FRegisterTypedDialog(parent, run, resId) {}

void FRegisterPlanTypedDialog::SetupWindow() {
    FRegisterTypedDialog::SetupWindow();
    SetCaption("Register Plan with Typed Coordinates");
    ExchangeMatrix(false);
}

void FRegisterPlanTypedDialog::ExchangeMatrix(bool store) {
    if (preferences != nullptr)
        ExchangeStored(store, preferences->thePlanRegistration, &preferences->thePlanRegistered);
}

FRegisterDXFTypedDialog::FRegisterDXFTypedDialog(TWindow* parent, FGVSDocument* run, const FPoint& p1,
                                                 const FPoint& p2, const FPoint& p3, int resId)
    : FRegisterTypedDialog(parent, run, resId) {
    const FPoint* given[3] = {&p1, &p2, &p3};
    for (int i = 0; i < 3; ++i) SetPoint(left[i], given[i]->GetX(), given[i]->GetY());
    // The left points are given, so the tablet half counts as done and the buttons depend on the
    // typed values alone. Index 3 lies outside the 0 to 2 that OnPuckPoint accepts.
    captureIndex = 3;
    leftComplete = true;
}

void FRegisterDXFTypedDialog::SetupWindow() {
    FRegisterTypedDialog::SetupWindow();
    SetCaption("Register DXF Plan with Typed Coordinates");
    ExchangeMatrix(false);
}

// Ignores the requested index and leaves the tablet off, since this dialog has nothing to
// digitize.
void FRegisterDXFTypedDialog::StartCapture(int16_t) {
    okButton->EnableWindow(false);
    computeButton->EnableWindow(false);
    captureIndex = 3;
}

// The given points cannot be taken again inside this dialog, so it closes with the retry id as its
// result and leaves the next step to the caller.
void FRegisterDXFTypedDialog::CmRetry() { Destroy(kRegisterRetryId); }

void FRegisterDXFTypedDialog::ExchangeMatrix(bool store) {
    if (preferences != nullptr) ExchangeStored(store, preferences->theDXFRegistration, nullptr);
}

// ---- existing input ---------------------------------------------------------------------------------

FRegisterExistingDialog::FRegisterExistingDialog(TWindow* parent, FGVSDocument* run, const FPoint& p1,
                                                 const FPoint& p2, const FPoint& p3, int resId)
    : FRegisterBaseDialog(parent, run, resId) {
    const FPoint* given[3] = {&p1, &p2, &p3};
    for (int i = 0; i < 3; ++i) SetPoint(left[i], given[i]->GetX(), given[i]->GetY());
}

void FRegisterExistingDialog::SetupWindow() {
    FRegisterBaseDialog::SetupWindow();
    PopupHelp(kHelpRegisterExisting);
    // The base has started at index 0, but the left column is already filled by the constructor.
    // Without this restart the first three puck points would be passed over.
    StartCapture(3);
}

void FRegisterExistingDialog::CmRetry() { Destroy(kRegisterRetryId); }

void FRegisterExistingDialog::CmCompute() {
    Transfer(nullptr, tdGetData);
    // Here the given left column is the target and the digitized right column the source, the
    // reverse of the typed dialog.
    if (!ComputeRegistration(left[0], left[1], left[2], right[0], right[1], right[2])) return;
    ShowVerification(left[2], right[2]);
}

void FRegisterExistingDialog::OnPuckPoint(int32_t x, int32_t y) {
    MessageBeep(kSimpleBeep);
    if (captureIndex >= 3 && captureIndex <= 5) {
        const int i = captureIndex - 3;
        SetTabletPoint(x, y, right[i], kRightFields[i], kRightFields[i] + 1);
        if (i == 2) {
            // Nothing is typed in this dialog, so the third puck point completes the input and
            // enables the buttons at once.
            EndCapture(true);
            SetChanged(true);
        }
    }
    NextPoint();
}

FRegisterPlanExistingDialog::FRegisterPlanExistingDialog(TWindow* parent, FGVSDocument* run,
                                                         const FPoint& p1, const FPoint& p2,
                                                         const FPoint& p3, int resId)
    : FRegisterExistingDialog(parent, run, p1, p2, p3, resId) {}

void FRegisterPlanExistingDialog::SetupWindow() {
    FRegisterExistingDialog::SetupWindow();
    SetCaption("Register Plan using Existing Input");
    ExchangeMatrix(false);
}

// Uses the same matrix and flag as the other plan dialogs, so the registration stored last
// replaces the earlier one.
void FRegisterPlanExistingDialog::ExchangeMatrix(bool store) {
    if (preferences != nullptr)
        ExchangeStored(store, preferences->thePlanRegistration, &preferences->thePlanRegistered);
}

FRegisterProfileExistingDialog::FRegisterProfileExistingDialog(TWindow* parent, FGVSDocument* run,
                                                               const FPoint& p1, const FPoint& p2,
                                                               const FPoint& p3, int resId)
    : FRegisterExistingDialog(parent, run, p1, p2, p3, resId) {}

void FRegisterProfileExistingDialog::SetupWindow() {
    FRegisterExistingDialog::SetupWindow();
    SetCaption("Register Profile using Existing Input");
    ExchangeMatrix(false);
    // The profile's axes have other names; the fields and the computation behind them stay the
    // same.
    for (int i = 0; i < 4; ++i) {
        labels[i]->SetText("Horiz:");
        labels[4 + i]->SetText("Z:");
    }
}

void FRegisterProfileExistingDialog::ExchangeMatrix(bool store) {
    if (preferences != nullptr)
        ExchangeStored(store, preferences->theProfileRegistration, &preferences->theProfileRegistered);
}

// ---- match line -------------------------------------------------------------------------------------

FRegisterMatchDialog::FRegisterMatchDialog(TWindow* parent, FGVSDocument* run, int resId)
    : FRegisterBaseDialog(parent, run, resId) {}

void FRegisterMatchDialog::SetupWindow() {
    FRegisterBaseDialog::SetupWindow();
    SetCaption("Register Plan with Match Line");
    PopupHelp(kHelpRegisterMatch);
}

// Repeats just the column in hand: the left one while it is pending, otherwise the right one,
// keeping the finished left points.
void FRegisterMatchDialog::CmRetry() {
    FPoint* column = firstColumnPending ? left : right;
    const int* ids = firstColumnPending ? kLeftFields : kRightFields;
    for (int i = 0; i < 3; ++i) {
        SetPoint(column[i], 0, 0);
        TransferPoint(column[i], ids[i], tdSetData);
    }
    StartCapture(firstColumnPending ? 0 : 3);
}

void FRegisterMatchDialog::CmCompute() {
    Transfer(nullptr, tdGetData);
    // The current registration gives the world positions of the match line's points.
    ExchangeMatrix(false);
    // The reload above is needed at each computation, because ComputeRegistration leaves its new
    // result in the matrix; a second Compute would otherwise map the left points through that. If
    // the current matrix takes a left point to (100,200), the new one is fitted to take its
    // right-hand partner there too.
    FPoint targets[3];
    for (int i = 0; i < 3; ++i) {
        const TG_PNT_3D from{left[i].GetX(), left[i].GetY(), 0.0};
        TG_PNT_3D world{0.0, 0.0, 0.0};
        TG_TRANSFORMPNT3D(&matrix, &from, &world);
        SetPoint(targets[i], world.x, world.y);
    }
    if (!ComputeRegistration(targets[0], targets[1], targets[2], right[0], right[1], right[2])) return;
    ShowVerification(targets[2], right[2]);
}

void FRegisterMatchDialog::OnPuckPoint(int32_t x, int32_t y) {
    MessageBeep(kSimpleBeep);
    if (firstColumnPending) {
        if (captureIndex >= 0 && captureIndex <= 2) {
            const int i = captureIndex;
            SetTabletPoint(x, y, left[i], kLeftFields[i], kLeftFields[i] + 1);
            if (i == 2) {
                // The capture is not ended here: the tablet stays on and NextPoint moves the index
                // from 2 to 3, so the next puck point starts the right column.
                firstColumnPending = false;
                PopupHelp(kHelpRegisterMatchNew);
            }
        }
    } else if (captureIndex >= 3 && captureIndex <= 5) {
        const int i = captureIndex - 3;
        SetTabletPoint(x, y, right[i], kRightFields[i], kRightFields[i] + 1);
        if (i == 2) {
            EndCapture(true);
            SetChanged(true);
        }
    }
    NextPoint();
}

FRegisterPlanMatchDialog::FRegisterPlanMatchDialog(TWindow* parent, FGVSDocument* run, int resId)
    : FRegisterMatchDialog(parent, run, resId) {}

void FRegisterPlanMatchDialog::SetupWindow() {
    FRegisterMatchDialog::SetupWindow();
    SetCaption("Register Plan with Match Line");
    ExchangeMatrix(false);
}

// CmCompute reads this matrix as the current registration, and storing overwrites it with the new
// one.
void FRegisterPlanMatchDialog::ExchangeMatrix(bool store) {
    if (preferences != nullptr)
        ExchangeStored(store, preferences->thePlanRegistration, &preferences->thePlanRegistered);
}
