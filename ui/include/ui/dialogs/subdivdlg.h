#pragma once
// The two small modal dialogs that the graphic views run for a selected object (Edit menu 210
// "Subdivide Segment..." and 211 "Combine Two Objects..."). They only collect the choice and hand
// it back through output arguments that the constructors preset (-1, -1.0, none); the view edits.
//
//   FSubDivideSegmentDialog (template 25791, "Subdivide Segment"): cut one segment into a number
//   of segments (303, 0 .. 99; "2" at first) or into segments of a length (306, 0 .. 99999.0 in the
//   run's display unit, half the segment at first; handed back in feet).
//   FCombineObjectsDialog (template 25792, "Combine Objects"): the name of the joined object (315,
//   "<first>-<second>" at first, handed back cut to 48 characters) and the object whose other data
//   it takes (316 first, 317 second).
// OK and Cancel both first check the enabled fields (an out-of-range value keeps the dialog open);
// Help (998) opens "rkv.hlp" at the template's context and is closed with the dialog.
#include <uiframe/controls.h>
#include <uiframe/dialog.h>

#include <cstdint>
#include <string>

class FGVSDocument;
class FPolylineObject;
class FPoint;
class FFloat32EditConverter;

inline constexpr int kSubdivideDialogResource = 25791;
inline constexpr int kCombineDialogResource = 25792;

// Control ids of the subdivide dialog.
inline constexpr int kSubdivideNumberRadio = 302;
inline constexpr int kSubdivideNumberEdit = 303;
inline constexpr int kSubdivideCurrentLength = 304;
inline constexpr int kSubdivideLengthRadio = 305;
inline constexpr int kSubdivideLengthEdit = 306;
inline constexpr int kSubdivideLengthUnits = 307;
inline constexpr int kSubdivideName = 309;
inline constexpr int kSubdivideLengthLabel = 310;
// Control ids of the combine dialog.
inline constexpr int kCombineNameEdit = 315;
inline constexpr int kCombineFirstRadio = 316;
inline constexpr int kCombineSecondRadio = 317;
inline constexpr int kDialogHelpButton = 998;
// Longest name the combine dialog hands back.
inline constexpr std::size_t kCombinedNameLimit = 48;

// What both dialogs share: the enabled fields checked before OK and Cancel, and help.
class FSmallObjectDialog : public uiframe::TDialog {
public:
    FSmallObjectDialog(uiframe::TWindow* parent, int resId, uiframe::TModule* module);
    // Closes the help this dialog opened, then the validators of the enabled edits (the first that
    // refuses reports and keeps the dialog open) and the children's checks.
    bool CanClose() override;
    void CmCancel() override;
    void CmHelp();
    bool HelpShown() const { return helpShown; }

    UI_RESPONSE_TABLE(FSmallObjectDialog, TDialog, uiframe::EvCommand(kDialogHelpButton, &FSmallObjectDialog::CmHelp))

private:
    bool helpShown = false;
};

class FSubDivideSegmentDialog : public FSmallObjectDialog {
public:
    // segmentLength: the segment's length in feet. numberOfSegments and resultLength are the
    // outputs (set to -1 and -1.0 here).
    FSubDivideSegmentDialog(uiframe::TWindow* parent, FGVSDocument* document, FPolylineObject* object,
                            FPoint* firstPoint, float segmentLength, int16_t& numberOfSegments,
                            float& resultLength, int resId = kSubdivideDialogResource,
                            uiframe::TModule* module = nullptr);
    ~FSubDivideSegmentDialog() override;

    void SetupWindow() override;
    // With the length option: resultLength = the length field in feet; with the number option:
    // numberOfSegments = the number field's number. Ends with 1 when the dialog may close.
    void CmOk() override;
    void CmNumberOption();
    void CmLengthOption();

    uiframe::TEdit& NumberEdit() { return *numberEdit; }
    FFloat32EditConverter& LengthEdit() { return *lengthEdit; }

    UI_RESPONSE_TABLE(FSubDivideSegmentDialog, FSmallObjectDialog,
                      uiframe::EvCommand(kSubdivideNumberRadio, &FSubDivideSegmentDialog::CmNumberOption),
                      uiframe::EvCommand(kSubdivideLengthRadio, &FSubDivideSegmentDialog::CmLengthOption))

private:
    int Units() const;

    FGVSDocument* document;
    FPolylineObject* object;
    FPoint* firstPoint;
    float segmentLength;
    int16_t& numberOfSegments;
    float& resultLength;
    uiframe::TStatic* nameText;
    uiframe::TStatic* lengthLabel;
    uiframe::TStatic* currentLength;
    uiframe::TRadioButton* numberRadio;
    uiframe::TRadioButton* lengthRadio;
    uiframe::TEdit* numberEdit;
    FFloat32EditConverter* lengthEdit;
};

class FCombineObjectsDialog : public FSmallObjectDialog {
public:
    // defaultsObject and name are the outputs (set to none and the empty text here).
    FCombineObjectsDialog(uiframe::TWindow* parent, FPolylineObject* first, FPolylineObject* second,
                          FPolylineObject*& defaultsObject, std::string& name,
                          int resId = kCombineDialogResource, uiframe::TModule* module = nullptr);
    ~FCombineObjectsDialog() override;

    void SetupWindow() override;
    // defaultsObject = the object whose button is checked; name = the name field, at most 48
    // characters. Ends with 1 when the dialog may close.
    void CmOk() override;

    uiframe::TEdit& NameEdit() { return *nameEdit; }

private:
    FPolylineObject* first;
    FPolylineObject* second;
    FPolylineObject*& defaultsObject;
    std::string& name;
    uiframe::TEdit* nameEdit;
    uiframe::TRadioButton* firstRadio;
    uiframe::TRadioButton* secondRadio;
};
