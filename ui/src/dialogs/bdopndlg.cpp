// The design pickers of the barrier-design and parallel-barrier families (see bdopndlg.h).
#include <ui/dialogs/bdopndlg.h>

#include <ui/gvsdoc.h>
#include <ui/odaxdoc.h>

#include <appsvc/dberror.h>
#include <appsvc/planview.h>
#include <appsvc/rundocument.h>

#include <nobject/dictclasses.h>

#include <odtypes/odstring.h>

#include <uiframe/commdlg.h>

#include <cstdio>
#include <initializer_list>

#include "../dialogunits.h"

using namespace uiframe;
using ui_dialog::Control;

namespace {

constexpr const char* kModule = "ui/bdopndlg";
constexpr unsigned kNameLimit = 50;
// Names are read through a buffer of 99 characters.
constexpr std::size_t kNameChars = 98;

// What tells the two families apart.
template <class Design>
struct DesignFamily;

template <>
struct DesignFamily<FBarrierDesign> {
    using AllSet = FBarrierDesignAllSet;
    static constexpr const char* captions[3] = {"Open Barrier Design", "Delete Barrier Design",
                                                "Remember Barrier Design As"};
    static constexpr int notFound = kMsgBarrierDesignNotFound;
    static constexpr int nameTaken = kMsgBarrierDesignNameTaken;
};

template <>
struct DesignFamily<RVDesign> {
    using AllSet = RVDesignAllSet;
    static constexpr const char* captions[3] = {"Open Parallel Barrier Design", "Delete Parallel Barrier Design",
                                                "Remember Parallel Barrier Design As"};
    static constexpr int notFound = kMsgParallelDesignNotFound;
    static constexpr int nameTaken = kMsgParallelDesignNameTaken;
};

TDialogTemplate PickerTemplate() {
    TDialogTemplate tpl{"Barrier Design", ui_dialog::DluX(170), ui_dialog::DluY(148), {}};
    tpl.controls.push_back(Control(-1, TControlKind::GroupBox, "", 6, 7, 106, 134));
    tpl.controls.push_back(Control(10, TControlKind::Static, "Design Name:", 14, 10, 62, 10));
    tpl.controls.push_back(Control(kDesignNameEdit, TControlKind::Edit, "", 13, 22, 92, 12));
    tpl.controls.push_back(Control(kDesignNameList, TControlKind::ListBox, "", 13, 39, 92, 100));
    tpl.controls.push_back(Control(IDOK, TControlKind::DefButton, "OK", 120, 9, 37, 23));
    tpl.controls.push_back(Control(IDCANCEL, TControlKind::Button, "Cancel", 120, 40, 37, 23));
    return tpl;
}

int Registered(int resId) {
    ui_dialog::RegisterOnce(kDesignDialogResource, PickerTemplate());
    return resId;
}

std::string NameOf(const OdString& name) {
    const char* text = name.StrGet();
    return text != nullptr ? text : "";
}

// Walks the stored designs of base in extent order, each loaded and handed to visit, which tells
// how to go on (FDesignWalkStep). A database error is reported and ends the walk.
template <class Design, class Visit>
void WalkDesignExtent(OdBase* base, Visit visit) {
    if (base == nullptr) return;
    typename DesignFamily<Design>::AllSet designs(base);
    int status = designs.Seek(0, OdSTART);
    while (status == 0) {
        Design* design = nullptr;
        const int got = designs.Get(design, 0, OdCURRENT);
        if (design == nullptr) {
            ReportDbError(nullptr, got < 0 ? got : OdERR_END_OF_SET, kModule, __LINE__);
            return;
        }
        const FDesignWalkStep step = visit(design);
        if (step == FDesignWalkStep::StopKeeping) return;
        designs.Unget(design);
        if (step == FDesignWalkStep::Stop) return;
        status = designs.Seek(1, OdCURRENT);
    }
}

}  // namespace

template <class Design>
FDesignPickerDialog<Design>::FDesignPickerDialog(TWindow* parent, Design** designOut, FGVSDocument* document,
                                                 int resId, TModule* module)
    : TDialog(parent, Registered(resId), module), document(document), designOut(designOut) {
    nameEdit = new TEdit(this, kDesignNameEdit, kNameLimit);
    designList = new TListBox(this, kDesignNameList);
    nameEdit->DisableTransfer();
    designList->DisableTransfer();
}

template <class Design>
template <class Visit>
void FDesignPickerDialog<Design>::WalkDesigns(Visit visit) {
    WalkDesignExtent<Design>(document != nullptr ? document->GetBase() : nullptr, visit);
}

template <class Design>
void FDesignPickerDialog<Design>::SetupWindow() {
    TDialog::SetupWindow();
    SetRoleCaption(0);
    designList->ClearList();
    WalkDesigns([this](Design* design) {
        designList->AddString(NameOf(design->theName));
        return FDesignWalkStep::Next;
    });
}

template <class Design>
void FDesignPickerDialog<Design>::SetRoleCaption(int role) {
    SetCaption(DesignFamily<Design>::captions[role]);
}

template <class Design>
std::string FDesignPickerDialog<Design>::TypedName() const {
    return nameEdit->GetText().substr(0, kNameChars);
}

template <class Design>
Design* FDesignPickerDialog<Design>::FindByName(const std::string& name, bool keep) {
    const OdString wanted(name.c_str());
    Design* found = nullptr;
    WalkDesigns([&](Design* design) {
        if (!(design->theName == wanted)) return FDesignWalkStep::Next;
        found = design;
        return keep ? FDesignWalkStep::StopKeeping : FDesignWalkStep::Stop;
    });
    // Not kept: the walk gave it back; only its identity is used.
    return found;
}

template <class Design>
void FDesignPickerDialog<Design>::ShowError(bool nameTaken) {
    const int text = nameTaken ? DesignFamily<Design>::nameTaken : DesignFamily<Design>::notFound;
    MessageBox(this, ProgramString(text), "Error", MB_OK | MB_ICONEXCLAMATION);
}

template <class Design>
void FDesignPickerDialog<Design>::CmOk() {
    const std::string name = TypedName();
    if (name.empty() || designOut == nullptr) return;
    // A second OK after a refused close must not leave the first use behind.
    if (*designOut != nullptr) {
        (*designOut)->Forget();
        *designOut = nullptr;
    }
    *designOut = FindByName(name, true);
    if (*designOut == nullptr) {
        ShowError(false);
        return;
    }
    if (CanClose()) Destroy(IDOK);
}

template <class Design>
void FDesignPickerDialog<Design>::CmCancel() {
    if (CanClose()) Destroy(IDCANCEL);
}

template <class Design>
void FDesignPickerDialog<Design>::SelectDesign() {
    const int index = designList->GetSelIndex();
    if (index >= 0) nameEdit->SetText(designList->GetString(index).substr(0, kNameChars));
}

template <class Design>
void FDesignPickerDialog<Design>::PickDesign() {
    SelectDesign();
    CmOk();
}

template <class Design>
void FDesignPickerDialog<Design>::RememberAsSetup() {
    FDesignPickerDialog::SetupWindow();
    SetRoleCaption(2);
    if (designOut != nullptr && *designOut != nullptr) nameEdit->SetText(NameOf((*designOut)->theName));
}

template <class Design>
void FDesignPickerDialog<Design>::RememberAsOk() {
    const std::string name = TypedName();
    std::snprintf(nameBuffer, sizeof nameBuffer, "%s", name.c_str());
    accepted = false;
    if (name.empty()) return;
    // Designs are told apart by the stored object, not by name: the design being named may keep
    // its own name.
    const Design* first = FindByName(name, false);
    const Design* named = designOut != nullptr ? *designOut : nullptr;
    if (first != nullptr && first != named) {
        ShowError(true);
        return;
    }
    accepted = true;
    if (CanClose()) Destroy(IDOK);
}

template class FDesignPickerDialog<FBarrierDesign>;
template class FDesignPickerDialog<RVDesign>;

// ---- Contour launch dialogs ---------------------------------------------------------------------

namespace {

TDialogTemplate LaunchTemplate() {
    TDialogTemplate tpl{"Sound Level Contour", ui_dialog::DluX(169), ui_dialog::DluY(187), {}};
    auto add = [&tpl](int id, TControlKind kind, const char* text, int x, int y, int w, int h) {
        tpl.controls.push_back(Control(id, kind, text, x, y, w, h));
    };
    add(-1, TControlKind::GroupBox, "", 6, 5, 106, 32);
    add(-1, TControlKind::GroupBox, "", 6, 42, 106, 139);
    add(11, TControlKind::Static, "Contour Zone Name:", 11, 7, 84, 10);
    add(kContourZoneNameEdit, TControlKind::Edit, "", 11, 20, 92, 12);
    add(10, TControlKind::Static, "Design Name:", 11, 46, 62, 10);
    add(kDesignNameEdit, TControlKind::Edit, "", 11, 59, 92, 12);
    add(kDesignNameList, TControlKind::ListBox, "", 11, 78, 92, 100);
    add(IDOK, TControlKind::DefButton, "OK", 120, 9, 37, 23);
    add(IDCANCEL, TControlKind::Button, "Cancel", 120, 40, 37, 23);
    return tpl;
}

TDialogTemplate MultiLaunchTemplate() {
    TDialogTemplate tpl{"Level Difference Contour", ui_dialog::DluX(279), ui_dialog::DluY(182), {}};
    auto add = [&tpl](int id, TControlKind kind, const char* text, int x, int y, int w, int h) {
        tpl.controls.push_back(Control(id, kind, text, x, y, w, h));
    };
    add(-1, TControlKind::GroupBox, "", 6, 6, 216, 26);
    add(-1, TControlKind::GroupBox, "", 6, 37, 106, 139);
    add(-1, TControlKind::GroupBox, "", 116, 37, 106, 139);
    add(11, TControlKind::Static, "Contour Zone Name:", 11, 15, 84, 10);
    add(kContourZoneNameEdit, TControlKind::Edit, "", 101, 14, 92, 12);
    add(10, TControlKind::Static, "Primary Design Name:", 11, 41, 87, 10);
    add(kDesignNameEdit, TControlKind::Edit, "", 11, 54, 92, 12);
    add(kDesignNameList, TControlKind::ListBox, "", 11, 73, 92, 100);
    add(30, TControlKind::Static, "Design Name:", 123, 41, 90, 10);
    add(kSecondDesignNameEdit, TControlKind::Edit, "", 123, 54, 92, 12);
    add(kSecondDesignNameList, TControlKind::ListBox, "", 123, 73, 92, 100);
    add(IDOK, TControlKind::DefButton, "OK", 230, 9, 37, 23);
    add(IDCANCEL, TControlKind::Button, "Cancel", 230, 40, 37, 23);
    return tpl;
}

int RegisteredLaunch(int resId) {
    ui_dialog::RegisterOnce(kContourLaunchDialogResource, LaunchTemplate());
    ui_dialog::RegisterOnce(kMultiContourLaunchDialogResource, MultiLaunchTemplate());
    return resId;
}

constexpr unsigned kZoneNameLimit = 30;

std::string SelectedName(TListBox& list) {
    const int index = list.GetSelIndex();
    return index >= 0 ? list.GetString(index).substr(0, kNameChars) : std::string();
}

class LaunchFormUi : public FContourLaunchUi {
public:
    int Run(FContourLaunchDialog& launch) override {
        if (launch.Places() == 2) {
            FMultiContourLaunchForm form(MainWindowOrNull(), launch, launch.ResourceId());
            return form.Execute();
        }
        FContourLaunchForm form(MainWindowOrNull(), launch, launch.ResourceId());
        return form.Execute();
    }
};

}  // namespace

FContourLaunchForm::FContourLaunchForm(TWindow* parent, FContourLaunchDialog& launch, int resId)
    : TDialog(parent, RegisteredLaunch(resId)), launch(launch) {
    zoneNameEdit = new TEdit(this, kContourZoneNameEdit, kZoneNameLimit);
    nameEdit = new TEdit(this, kDesignNameEdit, kNameLimit);
    designList = new TListBox(this, kDesignNameList);
    for (TControl* control : std::initializer_list<TControl*>{zoneNameEdit, nameEdit, designList})
        control->DisableTransfer();
}

void FContourLaunchForm::FillList(TListBox& list) {
    list.ClearList();
    OdBase* base = launch.Document() != nullptr ? launch.Document()->GetBase() : nullptr;
    WalkDesignExtent<FBarrierDesign>(base, [&list](FBarrierDesign* design) {
        list.AddString(NameOf(design->theName));
        return FDesignWalkStep::Next;
    });
}

void FContourLaunchForm::SetupWindow() {
    TDialog::SetupWindow();
    if (auto* zone = dynamic_cast<FContourZone*>(launch.Zone())) zoneNameEdit->SetText(NameOf(zone->theName));
    zoneNameEdit->EnableWindow(false);
    static const char* const captions[] = {"Calculate Sound Level Contour", "Calculate Noise Reduction Contour",
                                           "Calculate Level Difference Contour"};
    if (launch.Kind() >= 0 && launch.Kind() <= 2) SetCaption(captions[launch.Kind()]);
    FillList(*designList);
}

bool FContourLaunchForm::FindDesigns(const std::vector<std::string>& names) {
    std::vector<OdObject*> found(names.size(), nullptr);
    OdBase* base = launch.Document() != nullptr ? launch.Document()->GetBase() : nullptr;
    WalkDesignExtent<FBarrierDesign>(base, [&](FBarrierDesign* design) {
        const std::string name = NameOf(design->theName);
        bool missing = false;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (found[i] == nullptr && name == names[i]) {
                design->Remember();
                found[i] = design;
            }
            missing = missing || found[i] == nullptr;
        }
        return missing ? FDesignWalkStep::Next : FDesignWalkStep::Stop;
    });
    bool all = true;
    for (OdObject* design : found) all = all && design != nullptr;
    if (!all) {
        MessageBox(this, ProgramString(kMsgBarrierDesignNotFound), "Error", MB_OK | MB_ICONEXCLAMATION);
        for (OdObject* design : found)
            if (design != nullptr) design->Forget();
        return false;
    }
    for (std::size_t i = 0; i < found.size(); ++i) launch.SetDesign(static_cast<int>(i), found[i]);
    return true;
}

void FContourLaunchForm::CmOk() {
    const std::string name = nameEdit->GetText().substr(0, kNameChars);
    if (name.empty()) return;
    if (FindDesigns({name}) && CanClose()) Destroy(IDOK);
}

void FContourLaunchForm::CmCancel() {
    if (CanClose()) Destroy(IDCANCEL);
}

void FContourLaunchForm::SelectDesign() {
    const std::string name = SelectedName(*designList);
    if (!name.empty()) nameEdit->SetText(name);
}

void FContourLaunchForm::PickDesign() {
    SelectDesign();
    if (dynamic_cast<FMultiContourLaunchForm*>(this) == nullptr) CmOk();
}

FMultiContourLaunchForm::FMultiContourLaunchForm(TWindow* parent, FContourLaunchDialog& launch, int resId)
    : FContourLaunchForm(parent, launch, resId) {
    secondNameEdit = new TEdit(this, kSecondDesignNameEdit, kNameLimit);
    secondDesignList = new TListBox(this, kSecondDesignNameList);
    secondNameEdit->DisableTransfer();
    secondDesignList->DisableTransfer();
}

void FMultiContourLaunchForm::SetupWindow() {
    FContourLaunchForm::SetupWindow();
    FillList(*secondDesignList);
}

void FMultiContourLaunchForm::CmOk() {
    const std::string second = secondNameEdit->GetText().substr(0, kNameChars);
    const std::string primary = nameEdit->GetText().substr(0, kNameChars);
    if (primary.empty() || second.empty()) return;
    if (FindDesigns({primary, second}) && CanClose()) Destroy(IDOK);
}

void FMultiContourLaunchForm::SelectSecondDesign() {
    const std::string name = SelectedName(*secondDesignList);
    if (!name.empty()) secondNameEdit->SetText(name);
}

void InstallContourLaunchForms() {
    static LaunchFormUi forms;
    SetContourLaunchUi(&forms);
}
