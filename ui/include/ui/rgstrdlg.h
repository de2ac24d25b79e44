#pragma once
// The tablet registration dialogs: the modal dialogs that compute the 4 x 4 matrix mapping tablet
// positions (or, for a DXF background, positions picked on the drawing) onto the run's world
// coordinates from two pairs of corresponding points, check it with a third pair, and store it in
// the run's preferences. Five leaves, one per command:
//
//   class                            command  template  left column        right column
//   FRegisterPlanTypedDialog            145    30500    puck positions     typed world points
//   FRegisterPlanExistingDialog         144    30700    picked world pts   puck positions
//   FRegisterPlanMatchDialog            143    30800    puck (before)      puck (after moving)
//   FRegisterDXFTypedDialog             142    30500    picked drawing pts typed world points
//   FRegisterProfileExistingDialog      138    30700    picked profile pts puck positions
//
// Fields (the same ids in the three templates), each an edit of 11 characters with a float range
// validator (-1e8..1e8, "%.2f", transfer of a 32-bit float):
//   row            left X, Y   right X, Y
//   First Point    200, 201    203, 204
//   Second Point   206, 207    209, 210
//   Third Point    212, 213    215, 216
//   Verification   218, 219    221, 222   (target, computed)
// Labels 229-232 ("X:") and 233-236 ("Y:") of the four rows; headings 228, 227, 226 of the right
// column of the three point rows, 224 "Target" and 225 "Computed". Buttons OK 1, Cancel 2, Retry
// 4, Compute 67, Help 998.
//
// The capture index (0..6) names the field that receives the next captured point: 0-2 the left
// column's points, 3-5 the right column's. While a capture runs the tablet context is enabled and
// OK and Compute are disabled; only puck button 0 is taken.
//
// Results of Execute: 1 after OK (the registration was stored), 2 after Cancel, 4 after Retry in
// the existing-input and DXF dialogs (the opener picks the three points again).
//
// Two coincident first points (target or source) give no registration: a "Registration Warning"
// box names the column, nothing is computed and nothing is stored.
#include <ui/digitwin.h>

#include <uiframe/dialog.h>

#include <nobject/dictclasses.h>

#include <tg/tg_types.h>

#include <cstdint>
#include <string>

class FGVSDocument;
class FPreferences;

// Templates.
inline constexpr int kRegisterTypedResource = 30500;
inline constexpr int kRegisterExistingResource = 30700;
inline constexpr int kRegisterMatchResource = 30800;
// Buttons besides OK (1) and Cancel (2).
inline constexpr int kRegisterRetryId = 4;
inline constexpr int kRegisterComputeId = 67;
inline constexpr int kRegisterHelpId = 998;
// The first field of each row: X, then Y one id higher (see the table above).
inline constexpr int kFieldFirstLeft = 200;
inline constexpr int kFieldFirstRight = 203;
inline constexpr int kFieldSecondLeft = 206;
inline constexpr int kFieldSecondRight = 209;
inline constexpr int kFieldThirdLeft = 212;
inline constexpr int kFieldThirdRight = 215;
inline constexpr int kFieldTarget = 218;
inline constexpr int kFieldComputed = 221;
// Labels and headings.
inline constexpr int kLabelFirstX = 229;
inline constexpr int kLabelFirstY = 233;
inline constexpr int kHeadingTarget = 224;
inline constexpr int kHeadingComputed = 225;
inline constexpr int kHeadingThirdTyped = 226;
inline constexpr int kHeadingSecondTyped = 227;
inline constexpr int kHeadingFirstTyped = 228;
// The field limit (characters), the label limit and the range of every field.
inline constexpr unsigned kRegisterFieldChars = 11;
inline constexpr unsigned kRegisterLabelChars = 20;
inline constexpr float kRegisterFieldLimit = 100000000.0f;
// The third point may lie this many percent of the first two points' distance off.
inline constexpr double kRegisterDeviationLimit = 0.05;
// Help pop-ups of the registration (topics of "rkv.hlp").
inline constexpr int kHelpRegisterTyped = 183;
inline constexpr int kHelpRegisterExisting = 184;
inline constexpr int kHelpRegisterMatch = 185;
inline constexpr int kHelpRegisterMatchNew = 186;
// Messages.
inline constexpr int kMsgRegistrationChanged = 25044;  // "The Coordinate Registration for this view has changed.  Do You Wish To Save?"
inline constexpr const char* kSaveChangesCaption = "Save Changes";
inline constexpr const char* kRegistrationWarningCaption = "Registration Warning";
inline constexpr const char* kThirdPointOffFormat = "Third registration point is off by %.2f%%";
// %s: the column's heading ("Typed", "Digitizer", ...).
inline constexpr const char* kCoincidentPointsFormat =
    "The First and Second %s Points are the same point.  No registration can be computed from them.";
// The source module the reports of these dialogs name.
inline constexpr const char* kRegisterSource = "rgstrdlg";

// The transformation of ComputeRegistration: T1 + s·Rot(r)·(p - S1) in x and y, z times s.
struct FRegistration {
    double scale = 1.0;
    double rotation = 0.0;      // degrees, 0..360
    double deviation = 0.0;     // of the third point, in percent of the target distance T1-T2
    TG_MATRIX_3D matrix{};
};

// Computes the registration mapping the source points S onto the target points T (x and y only):
// scale from the distances, rotation from the directions of the first two pairs, the third pair's
// deviation. → false (nothing computed) when T1 and T2 or S1 and S2 coincide; *which is then 0 for
// the targets, 1 for the sources.
bool ComputeRegistrationMatrix(const FPoint& t1, const FPoint& t2, const FPoint& t3, const FPoint& s1,
                               const FPoint& s2, const FPoint& s3, FRegistration& out, int* which);

// A matrix of the preferences (16 values, row by row) as a drawing-kernel matrix, and back.
void MatrixFromStored(const double* stored, TG_MATRIX_3D& out);
void MatrixToStored(const TG_MATRIX_3D& matrix, double* stored);

class FRegisterBaseDialog : public uiframe::TDialog, public FDigitizerWindow {
public:
    // document: the run (its preferences are held until the dialog goes); may be null, when the
    // dialog can only be cancelled.
    FRegisterBaseDialog(uiframe::TWindow* parent, FGVSDocument* document, int resId);
    // Disables the tablet context and releases the preferences.
    ~FRegisterBaseDialog() override;

    // The framework's set-up, the tablet context (disabled), every field disabled, StartCapture(0),
    // not changed, the points shown. Subclasses add their own steps.
    void SetupWindow() override;

    // ---- steps the leaves override ----
    // Target x, y into 218, 219; source mapped by the working matrix into 221, 222 (stored units).
    virtual void ShowVerification(const FPoint& target, const FPoint& source);
    // Disables OK and Compute, sets the index, the registration cursor with the pointer centred,
    // the tablet enabled and the pointer on the index's field.
    virtual void StartCapture(int16_t index);
    virtual void SetChanged(bool flag) { changed = flag; }
    // store: working matrix into the preferences (with the view's registered flag where it has
    // one); otherwise the preferences' matrix into the working matrix. Nothing without preferences.
    virtual void ExchangeMatrix(bool store) = 0;
    virtual void CmRetry() = 0;
    // Reads the fields, computes the registration and shows the verification row.
    virtual void CmCompute() = 0;
    // Puck button 0 at tablet (x, y).
    virtual void OnPuckPoint(int32_t x, int32_t y) = 0;
    // The six points to (tdSetData) or from (tdGetData) their twelve fields; buffer unused. → the
    // sum of the fields' transfer sizes.
    unsigned Transfer(void* buffer, int direction) override;
    // The close box: the framework's check, then with a changed registration 25044 (Yes stores as
    // OK, No closes without storing, Cancel stays); help closed. → whether the dialog may close.
    bool CanClose() override;
    virtual void EvTypedChange() {}

    // ---- buttons ----
    // Nothing unless changed and the run and preferences are held; then the fields are checked
    // (an invalid one stays open), computed (coincident points: nothing stored, the dialog stays),
    // warned above 0.05 % deviation, stored, and the dialog ends with 1 (also after a failed store,
    // which is reported).
    void CmOk() override;
    // Ends with 2 at once; nothing stored, nothing asked.
    void CmCancel() override;
    void CmHelp();
    // The close box (CanClose decides; Yes there ends with 1, No with 2).
    void EvClose() override;
    void PuckButton0(int32_t x, int32_t y) override { OnPuckPoint(x, y); }

    // ---- operations of the capture ----
    // OK and Compute enabled when asked, the arrow cursor, the tablet disabled.
    void EndCapture(bool enableButtons);
    // The next index; the pointer moves to its field.
    void NextPoint();
    // point := (x, y, 0), shown in the two fields.
    void SetTabletPoint(int32_t x, int32_t y, FPoint& point, int xField, int yField);
    // A length field in the run's unit system (feet stored): tdSetData shows coordinate converted,
    // tdGetData reads it back into feet. → the field's transfer size.
    unsigned TransferLength(int field, FCoordinate& coordinate, int direction);
    // The registration from T onto S into the working matrix (and the rotation and scale into the
    // preferences in memory); → false after the coincident-points warning, nothing changed.
    bool ComputeRegistration(const FPoint& t1, const FPoint& t2, const FPoint& t3, const FPoint& s1,
                             const FPoint& s2, const FPoint& s3);

    // ---- state, for the leaves and tests ----
    int16_t CaptureIndex() const { return captureIndex; }
    double Deviation() const { return deviation; }
    bool Changed() const { return changed; }
    bool HelpShown() const { return helpShown; }
    const TG_MATRIX_3D& WorkingMatrix() const { return matrix; }
    const FPoint& Left(int i) const { return left[i]; }
    const FPoint& Right(int i) const { return right[i]; }
    uiframe::TEdit& Field(int id);
    uiframe::TStatic& Label(int id) { return *labels[id - kLabelFirstX]; }
    uiframe::TButton& OkButton() { return *okButton; }
    uiframe::TButton& ComputeButton() { return *computeButton; }

    UI_RESPONSE_TABLE(FRegisterBaseDialog, TDialog,
                      uiframe::EvCommand(kRegisterHelpId, &FRegisterBaseDialog::CmHelp),
                      uiframe::EvCommand(kRegisterRetryId, &FRegisterBaseDialog::CmRetry),
                      uiframe::EvCommand(kRegisterComputeId, &FRegisterBaseDialog::CmCompute),
                      uiframe::EvChildNotify(kFieldFirstRight, uiframe::EN_CHANGE, &FRegisterBaseDialog::EvTypedChange),
                      uiframe::EvChildNotify(kFieldFirstRight + 1, uiframe::EN_CHANGE, &FRegisterBaseDialog::EvTypedChange),
                      uiframe::EvChildNotify(kFieldSecondRight, uiframe::EN_CHANGE, &FRegisterBaseDialog::EvTypedChange),
                      uiframe::EvChildNotify(kFieldSecondRight + 1, uiframe::EN_CHANGE, &FRegisterBaseDialog::EvTypedChange),
                      uiframe::EvChildNotify(kFieldThirdRight, uiframe::EN_CHANGE, &FRegisterBaseDialog::EvTypedChange),
                      uiframe::EvChildNotify(kFieldThirdRight + 1, uiframe::EN_CHANGE, &FRegisterBaseDialog::EvTypedChange))

protected:
    // The heading of the left or right column of this dialog's template.
    virtual const char* LeftHeading() const = 0;
    virtual const char* RightHeading() const = 0;
    // Whether the right column holds the target (world) points of the computation.
    virtual bool TargetsAreRight() const { return false; }
    // ExchangeMatrix over one stored matrix of the preferences, with the registered flag it sets
    // (none for the DXF registration); nothing without preferences.
    void ExchangeStored(bool store, double* stored, int16_t* registeredFlag);
    // Moves the pointer to the top-left corner of the field of index (0-5; others: no move).
    void MovePointerToField(int16_t index);
    // A help pop-up of topic when the run's popup help is on.
    void PopupHelp(int topic);
    // Moves one point between its two fields as stored (no unit conversion).
    unsigned TransferPoint(FPoint& point, int xField, int direction);
    // The OK steps after the changed check: compute, warn, store. → false when nothing could be
    // computed (the dialog stays).
    bool StoreRegistration();

    uiframe::TEdit* fields[24] = {};  // by id - 200; the 16 ids of the table are set
    uiframe::TStatic* labels[8] = {};
    FPoint left[3];
    FPoint right[3];
    int16_t captureIndex = 0;
    double deviation = 0.0;
    FPreferences* preferences = nullptr;
    FGVSDocument* document;
    TG_MATRIX_3D matrix{};
    uiframe::TButton* cancelButton;
    uiframe::TButton* okButton;
    uiframe::TButton* retryButton;
    uiframe::TButton* computeButton;
    bool changed = false;
    bool helpShown = false;
    // Whether the last computation gave a registration (coincident points give none).
    bool computed = false;
    // The result a close through the close box ends with (1 once Yes stored the registration).
    int closeResult = uiframe::IDCANCEL;
};

// ---- typed coordinates (template 30500) ----

class FRegisterTypedDialog : public FRegisterBaseDialog {
public:
    FRegisterTypedDialog(uiframe::TWindow* parent, FGVSDocument* document, int resId);

    // The six right fields enabled, the unit appended to the headings, pop-up 183.
    void SetupWindow() override;
    // Both points converted to the display units.
    void ShowVerification(const FPoint& target, const FPoint& source) override;
    // The flag; then with every typed field entered and the left points complete, the capture
    // ends with OK and Compute enabled.
    void SetChanged(bool flag) override;
    // Every point back to (0, 0, 0), the typed marks cleared, the fields refilled, StartCapture(0).
    void CmRetry() override;
    // T = right column, S = left column; verification R3 against L3.
    void CmCompute() override;
    // Indexes 0-2 fill L1-L3; after L3 the capture ends (buttons off) and the dialog is changed.
    void OnPuckPoint(int32_t x, int32_t y) override;
    // The right column through the run's length unit.
    unsigned Transfer(void* buffer, int direction) override;
    // Marks each right field the user modified; any mark makes the dialog changed.
    void EvTypedChange() override;

    bool Typed(int i) const { return typed[i]; }

protected:
    const char* LeftHeading() const override { return "Digitized"; }
    const char* RightHeading() const override { return "Typed"; }
    bool TargetsAreRight() const override { return true; }

    uiframe::TStatic* headings[5] = {};  // 224..228
    bool typed[6] = {};                  // 203, 204, 209, 210, 215, 216
    // Whether the left column holds its three points (digitized, or given by the opener).
    bool leftComplete = false;
};

class FRegisterPlanTypedDialog : public FRegisterTypedDialog {
public:
    FRegisterPlanTypedDialog(uiframe::TWindow* parent, FGVSDocument* document,
                             int resId = kRegisterTypedResource);
    void SetupWindow() override;
    // Plan matrix, and plan registered := 1.
    void ExchangeMatrix(bool store) override;
};

class FRegisterDXFTypedDialog : public FRegisterTypedDialog {
public:
    // p1..p3: the points picked on the drawing (world), the left column (z 0).
    FRegisterDXFTypedDialog(uiframe::TWindow* parent, FGVSDocument* document, const FPoint& p1,
                            const FPoint& p2, const FPoint& p3, int resId = kRegisterTypedResource);
    void SetupWindow() override;
    // OK and Compute disabled, the index 3; no tablet.
    void StartCapture(int16_t index) override;
    // Ends with 4.
    void CmRetry() override;
    // The puck has no part here.
    void OnPuckPoint(int32_t, int32_t) override {}
    // DXF matrix; no registered flag.
    void ExchangeMatrix(bool store) override;
};

// ---- existing input (template 30700) ----

class FRegisterExistingDialog : public FRegisterBaseDialog {
public:
    // p1..p3: the picked world points, the left column (z 0).
    FRegisterExistingDialog(uiframe::TWindow* parent, FGVSDocument* document, const FPoint& p1,
                            const FPoint& p2, const FPoint& p3, int resId);
    // Pop-up 184; the capture starts at the right column (index 3).
    void SetupWindow() override;
    // Ends with 4.
    void CmRetry() override;
    // T = left column, S = right column; verification L3 against R3.
    void CmCompute() override;
    // Indexes 3-5 fill R1-R3; after R3 the capture ends with the buttons on and the dialog is
    // changed.
    void OnPuckPoint(int32_t x, int32_t y) override;

protected:
    const char* LeftHeading() const override { return "Mouse"; }
    const char* RightHeading() const override { return "Digitizer"; }
};

class FRegisterPlanExistingDialog : public FRegisterExistingDialog {
public:
    FRegisterPlanExistingDialog(uiframe::TWindow* parent, FGVSDocument* document, const FPoint& p1,
                                const FPoint& p2, const FPoint& p3, int resId = kRegisterExistingResource);
    void SetupWindow() override;
    void ExchangeMatrix(bool store) override;
};

class FRegisterProfileExistingDialog : public FRegisterExistingDialog {
public:
    FRegisterProfileExistingDialog(uiframe::TWindow* parent, FGVSDocument* document, const FPoint& p1,
                                   const FPoint& p2, const FPoint& p3,
                                   int resId = kRegisterExistingResource);
    // Also the labels "Horiz:" and "Z:".
    void SetupWindow() override;
    // Profile matrix, and profile registered := 1.
    void ExchangeMatrix(bool store) override;
};

// ---- match line (template 30800) ----

class FRegisterMatchDialog : public FRegisterBaseDialog {
public:
    FRegisterMatchDialog(uiframe::TWindow* parent, FGVSDocument* document, int resId);
    // Caption, pop-up 185.
    void SetupWindow() override;
    // While the first column is pending: L back to (0, 0), StartCapture(0); else R, StartCapture(3).
    void CmRetry() override;
    // The stored plan matrix maps L1-L3 to T; S = R; verification L3 mapped against R3.
    void CmCompute() override;
    // First column pending: 0-2 fill L1-L3 (pop-up 186 after L3); then 3-5 fill R1-R3, after R3
    // the capture ends with the buttons on and the dialog is changed.
    void OnPuckPoint(int32_t x, int32_t y) override;

    bool FirstColumnPending() const { return firstColumnPending; }

protected:
    const char* LeftHeading() const override { return "Current"; }
    const char* RightHeading() const override { return "New"; }

    bool firstColumnPending = true;
};

class FRegisterPlanMatchDialog : public FRegisterMatchDialog {
public:
    FRegisterPlanMatchDialog(uiframe::TWindow* parent, FGVSDocument* document,
                             int resId = kRegisterMatchResource);
    void SetupWindow() override;
    void ExchangeMatrix(bool store) override;
};
