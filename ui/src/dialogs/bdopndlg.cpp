// The design pickers of the barrier-design and parallel-barrier families (see bdopndlg.h).
#include <ui/dialogs/bdopndlg.h>

#include <ui/gvsdoc.h>
#include <ui/odaxdoc.h>

#include <appsvc/dberror.h>

#include <nobject/dictclasses.h>

#include <odtypes/odstring.h>

#include <uiframe/commdlg.h>

#include "../dialogunits.h"

using namespace uiframe;
using ui_dialog::Control;

namespace {

// Lets the user choose a stored design by typing or picking its name, with one template serving
// both design classes. WalkDesigns is the shared route to the database: SetupWindow fills the list
// through it and FindByName searches through it. CmOk hands its result back through designOut, as
// a design whose reference is still held. The remember-as methods use the same pointer the other
// way round, reading from it the design being named, and leave their answer in nameBuffer and
// accepted.
constexpr const char* kModule = "ui/bdopndlg";
constexpr unsigned kNameLimit = 50;
// Names are read through a buffer of 99 characters.
constexpr std::size_t kNameChars = 98;

// What tells the two families apart.
template <class Design>
struct DesignFamily;

// The primary template is only declared, so a design class without a specialization fails to
// compile. The captions are indexed by role: 0 opens, 1 deletes, 2 remembers.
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

// Called while the TDialog base is being initialised, so the template is registered before TDialog
// receives the id. The registration goes under kDesignDialogResource whatever resId is passed.
int Registered(int resId) {
    ui_dialog::RegisterOnce(kDesignDialogResource, PickerTemplate());
    return resId;
}

std::string NameOf(const OdString& name) {
    const char* text = name.StrGet();
    return text != nullptr ? text : "";
}

}  // namespace

// The address in designOut is kept and written to later by CmOk, so the pointer it refers to must
// outlive the dialog.
template <class Design>
FDesignPickerDialog<Design>::FDesignPickerDialog(TWindow* parent, Design** designOut, FGVSDocument* document,
                                                 int resId, TModule* module)
    : TDialog(parent, Registered(resId), module), document(document), designOut(designOut) {
    nameEdit = new TEdit(this, kDesignNameEdit, kNameLimit);
    designList = new TListBox(this, kDesignNameList);
    // Both controls stay out of the automatic transfer; their contents are read and set explicitly
    // by the methods below.
    nameEdit->DisableTransfer();
    designList->DisableTransfer();
}

// Visits the stored designs in set order, and visits nothing when there is no document or no open
// base. The visitor's answer decides who holds the reference that Get took: Next and Stop give it
// back here, StopKeeping leaves it with the visitor.
template <class Design>
template <class Visit>
void FDesignPickerDialog<Design>::WalkDesigns(Visit visit) {
    OdBase* base = document != nullptr ? document->GetBase() : nullptr;
    if (base == nullptr) return;
    typename DesignFamily<Design>::AllSet designs(base);
    int status = designs.Seek(0, OdSTART);
    while (status == 0) {
        Design* design = nullptr;
        const int got = designs.Get(design, 0, OdCURRENT);
        if (design == nullptr) {
            // Get can deliver no design without returning a negative status; the end-of-set code
            // is then reported in its place.
            ReportDbError(nullptr, got < 0 ? got : OdERR_END_OF_SET, kModule, __LINE__);
            return;
        }
        const WalkStep step = visit(design);
        // This return must stay ahead of Unget, or the kept design would lose the reference its
        // new holder relies on.
        if (step == WalkStep::StopKeeping) return;
        designs.Unget(design);
        if (step == WalkStep::Stop) return;
        status = designs.Seek(1, OdCURRENT);
    }
}

template <class Design>
void FDesignPickerDialog<Design>::SetupWindow() {
    TDialog::SetupWindow();
    SetRoleCaption(0);
    designList->ClearList();
    WalkDesigns([this](Design* design) {
        designList->AddString(NameOf(design->theName));
        return WalkStep::Next;
    });
}

// The role must be 0, 1 or 2, as it indexes the captions directly.
template <class Design>
void FDesignPickerDialog<Design>::SetRoleCaption(int role) {
    SetCaption(DesignFamily<Design>::captions[role]);
}

// Cuts the text without trimming it: 120 characters come back as the first 98, and a name made of
// blanks does not count as empty.
template <class Design>
std::string FDesignPickerDialog<Design>::TypedName() const {
    return nameEdit->GetText().substr(0, kNameChars);
}

// Returns the first design in set order whose name matches, or null. With keep set, the caller
// owns a reference and has to release it with Forget.
template <class Design>
Design* FDesignPickerDialog<Design>::FindByName(const std::string& name, bool keep) {
    const OdString wanted(name.c_str());
    Design* found = nullptr;
    WalkDesigns([&](Design* design) {
        if (!(design->theName == wanted)) return WalkStep::Next;
        found = design;
        return keep ? WalkStep::StopKeeping : WalkStep::Stop;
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
    // The previous design has already been released, so after a failed search *designOut is null
    // and not stale.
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
    // A negative index means no selection, in which case the typed name stays as it is.
    if (index >= 0) nameEdit->SetText(designList->GetString(index).substr(0, kNameChars));
}

template <class Design>
void FDesignPickerDialog<Design>::PickDesign() {
    SelectDesign();
    CmOk();
}

template <class Design>
void FDesignPickerDialog<Design>::RememberAsSetup() {
    // The qualified call runs this class's own setup even if a derived class overrides
    // SetupWindow. That setup applies caption 0, so the remember caption has to be set after it.
    FDesignPickerDialog::SetupWindow();
    SetRoleCaption(2);
    if (designOut != nullptr && *designOut != nullptr) nameEdit->SetText(NameOf((*designOut)->theName));
}

template <class Design>
void FDesignPickerDialog<Design>::RememberAsOk() {
    const std::string name = TypedName();
    std::snprintf(nameBuffer, sizeof nameBuffer, "%s", name.c_str());
    // The name is already in nameBuffer at this point, even if it is refused below, so accepted is
    // what tells whether it may be used.
    accepted = false;
    if (name.empty()) return;
    // Designs are told apart by the stored object, not by name: the design being named may keep
    // its own name.
    const Design* first = FindByName(name, false);
    const Design* named = designOut != nullptr ? *designOut : nullptr;
    // With stored designs A and B, naming B as "A" finds A, which is not the design being named,
    // and is refused. Naming A as "A" finds A itself and passes, as does a name that finds
    // nothing.
    if (first != nullptr && first != named) {
        ShowError(true);
        return;
    }
    accepted = true;
    if (CanClose()) Destroy(IDOK);
}

// The member definitions live in this source file, so other files can link only against the
// instantiations made here. A further design class needs a line here as well as a DesignFamily
// specialization.
template class FDesignPickerDialog<FBarrierDesign>;
template class FDesignPickerDialog<RVDesign>;
