// The design binding of the parallel-barrier dialogs and the analysis-location dialog.
#include <ui/dialogs/precvdlg.h>

#include "../dialogunits.h"

#include <ui/dialogs/pointdlg.h>
#include <ui/dialogs/validtrs.h>

#include <appsvc/dberror.h>

#include <odcore/odobjset.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr const char* kModule = "ui/precvdlg";
constexpr int kMsgApplyBeforeDesign = 25048;

int RegisterParallelReceiverTemplates() {
    using ui_dialog::Control;
    using uiframe::TControlKind;
    RegisterPointListTemplate(kParallelReceiverDialogId, "Parallel Receiver Input");
    auto page = [] {
        uiframe::TDialogTemplate t = PointListPageTemplate();
        t.controls.push_back(Control(-1, TControlKind::Static, "Sequence No.:", 4, 24, 50, 10));
        t.controls.push_back(Control(kParallelSequenceEdit, TControlKind::Edit, "", 56, 22, 40, 12));
        return t;
    };
    uiframe::TDialogTemplate general = page();
    general.controls.push_back(Control(kParallelHorizLabel, TControlKind::Static, "Horiz", 140, 6, 60, 10));
    general.controls.push_back(Control(kParallelHorizEdit, TControlKind::Edit, "", 202, 4, 50, 12));
    general.controls.push_back(Control(kParallelZLabel, TControlKind::Static, "Z", 140, 24, 60, 10));
    general.controls.push_back(Control(kParallelZEdit, TControlKind::Edit, "", 202, 22, 50, 12));
    ui_dialog::RegisterOnce(kParallelReceiverGeneralPageId, general);
    uiframe::TDialogTemplate notes = page();
    AddNotesControls(notes, kParallelReceiverNotesEdit);
    ui_dialog::RegisterOnce(kParallelReceiverNotesPageId, notes);
    return kParallelReceiverDialogId;
}

}  // namespace

// ---- the design binding ----

FParallelDesignDialog::FParallelDesignDialog(FGVSDocument& document, int resId, const char* plainViewName)
    : uiframe::TDialog(nullptr, resId),
      FSegContDialog(document, nullptr, resId),
      plainViewName(plainViewName),
      viewName(plainViewName) {}

bool FParallelDesignDialog::VnQueryViewName(const char* name) {
    return name != nullptr && (viewName == name || std::strcmp(plainViewName, name) == 0);
}

RVDesign* FParallelDesignDialog::LoadDesign() {
    if (!design.IsAssigned()) return nullptr;
    OdObject* object = nullptr;
    const int r = design.Get(object);
    auto* loaded = dynamic_cast<RVDesign*>(object);
    if (loaded == nullptr) {
        ReportDbError(AsServiceWindow(this), r < 0 ? r : -2002, kModule, __LINE__);
        if (object != nullptr) design.Unget(object);
        return nullptr;
    }
    loaded->Remember();
    design.Unget(object);
    return loaded;
}

void FParallelDesignDialog::UpdateViewName() {
    viewName = plainViewName;
    if (RVDesign* loaded = LoadDesign()) {
        const char* name = loaded->theName.StrGet();
        viewName += std::string("-") + (name != nullptr ? name : "");
        loaded->Forget();
    }
}

OdObjectSet* FParallelDesignDialog::NewObjectSet() {
    OdBase* base = GetDocument() != nullptr ? GetDocument()->GetBase() : nullptr;
    if (base == nullptr) return nullptr;
    auto* members = new OdOnDemandSet(OdLSET, base, 0);
    if (RVDesign* loaded = LoadDesign()) {
        OdObjectSet& list = DesignList(*loaded);
        for (int walk = list.Seek(0, OdSTART); walk == 0; walk = list.Seek(1, OdCURRENT)) {
            OdObject* element = nullptr;
            const int r = list.Get(element, 0, OdCURRENT);
            if (element == nullptr) {
                ReportDbError(AsServiceWindow(this), r, kModule, __LINE__);
                continue;
            }
            members->Append(element, 0);
            list.Unget(element);
        }
        loaded->Forget();
    }
    return members;
}

int FParallelDesignDialog::NewDesignObject(const std::function<OdObject*(FPreferences&, RVDesign*)>& make) {
    ReleaseCurrentObject();
    RVDesign* loaded = LoadDesign();
    if (HasDesign() && loaded == nullptr) return -2023;
    FPreferences* preferences = GetDocument()->GetRunPreferences();
    OdObject* made = preferences != nullptr ? make(*preferences, loaded) : nullptr;
    if (preferences != nullptr) preferences->Forget();
    if (loaded != nullptr) loaded->Forget();
    SetCurrentObject(made);
    if (made == nullptr) return -2023;
    if (made->IsAssigned()) return 0;
    const int r = made->Assign(GetDocument()->GetBase());
    if (r < 0) ReportDbError(AsServiceWindow(this), r, kModule, __LINE__);
    return r;
}

void FParallelDesignDialog::TakeFirstObjectOrNew() {
    OdObject* first = FillNameList(nameList);
    if (first == nullptr) {
        NewObject();
    } else {
        ReleaseCurrentObject();
        SetCurrentObject(first);
    }
}

bool FParallelDesignDialog::SetDesign(RVDesign* newDesign) {
    if (!QueryApply(kMsgApplyBeforeDesign)) return false;
    design.SetReference(newDesign, 0);
    nameList.ClearList();
    OdObject* first = FillNameList(nameList);
    if (first != nullptr) {
        OdOnDemand reference(first, 0);
        first->Forget();
        SelectObject(&reference, false);
    } else if (OdObject* object = GetCurrentObject(); object != nullptr && object->IsStored() == 0) {
        // A new object made before the dialog knew its design belongs to this one.
        DesignOf(*object).SetReference(newDesign, 0);
    }
    UpdateViewName();
    SetDocTitle(GetDocument()->uiframe::TDocument::GetTitle(), 0);
    return true;
}

// ---- the analysis-location pages ----

FParallelReceiverTabDialog::FParallelReceiverTabDialog(FTabDialog* dialog, OdObject* location, int resId)
    : FNamedObjectTabDialog(dialog, location, resId, kNameComboId, 51) {
    sequence = new uiframe::TEdit(this, kParallelSequenceEdit, 8);
    auto* range = new FInt16RangeValidator(0, 30000, 7);
    range->SetOption(uiframe::voTransfer);
    sequence->SetValidator(range);
    sequence->EnableTransfer();
    sequence->OnNotify = [this](uint32_t code) {
        if (code == uiframe::EN_CHANGE && sequence->IsModified()) NotifyOwnerChanged(true, true);
    };
}

void FParallelReceiverTabDialog::SetupWindow() {
    FNamedObjectTabDialog::SetupWindow();
    sequence->EnableWindow(false);
}

int FParallelReceiverTabDialog::Units() const {
    auto* owner = dynamic_cast<FSegContDialog*>(OwnerDialog());
    return owner != nullptr && owner->GetDocument() != nullptr ? owner->GetDocument()->GetUnits() : 0;
}

unsigned FParallelReceiverTabDialog::TransferPage(void* data, int direction) {
    RVReceiver* location = Location();
    unsigned count = 0;
    if (location != nullptr) {
        // The stored number is 32-bit; the field shows it as the 16-bit value it takes.
        int16_t number = static_cast<int16_t>(std::clamp<int32_t>(location->theNumber, INT16_MIN, INT16_MAX));
        count += sequence->Transfer(&number, direction);
        if (direction == uiframe::tdGetData) location->theNumber = number;
        sequence->ClearModify();
    }
    return count + FNamedObjectTabDialog::TransferPage(data, direction);
}

FParallelReceiverGeometricsDialog::FParallelReceiverGeometricsDialog(FTabDialog* dialog, OdObject* location)
    : FParallelReceiverTabDialog(dialog, location, kParallelReceiverGeneralPageId) {
    horiz = new FFloat32EditConverter(this, kParallelHorizEdit, 11, kParallelHorizLabel,
                                      new FFloat32RangeValidator(-99999.0f, 999999.0f, 11, "%.2f"));
    z = new FFloat32EditConverter(this, kParallelZEdit, 11, kParallelZLabel,
                                  new FFloat32RangeValidator(-99999.0f, 999999.0f, 11, "%.2f"));
    auto changed = [this](uint32_t code) {
        if (code == uiframe::EN_CHANGE && (horiz->IsModified() || z->IsModified())) NotifyOwnerChanged(true, true);
    };
    horiz->OnNotify = changed;
    z->OnNotify = changed;
}

unsigned FParallelReceiverGeometricsDialog::TransferPage(void* data, int direction) {
    RVReceiver* location = Location();
    if (location == nullptr) return FParallelReceiverTabDialog::TransferPage(data, direction);
    FWindow* window = AsServiceWindow(this);
    FPointOnDemandLSet& points = location->thePoints;
    FPoint* point = nullptr;
    if (direction == uiframe::tdSetData && points.GetNum() == 0) {
        // A location always has its one point: one at (0, 0) is made and stored first.
        auto* made = new FPoint();
        int r = made->Assign(location->GetBase() != nullptr ? location->GetBase() : nullptr);
        if (r >= 0) r = made->Store(OdDEEP);
        if (r >= 0) r = points.Append(made, 0);
        if (r < 0) {
            ReportDbError(window, r, "ui/precvdlg", __LINE__);
            made->Forget();
            return 0;
        }
        made->Forget();
    }
    if (points.GetNum() == 0) return FParallelReceiverTabDialog::TransferPage(data, direction);
    if (const int r = points.Get(point, 0, OdSTART); point == nullptr) {
        ReportDbError(window, r, "ui/precvdlg", __LINE__);
        return 0;
    }
    const int units = Units();
    unsigned count = horiz->TransferValue(point->X(), units, direction);
    count += z->TransferValue(point->Y(), units, direction);
    horiz->ClearModify();
    z->ClearModify();
    if (direction == uiframe::tdGetData) {
        if (const int r = point->Store(OdDEEP); r < 0) {
            ReportDbError(window, r, "ui/precvdlg", __LINE__);
            points.Unget(point);
            return 0;
        }
    }
    points.Unget(point);
    return count + FParallelReceiverTabDialog::TransferPage(data, direction);
}

// ---- the analysis-location dialog ----

FParallelReceiverDialog::FParallelReceiverDialog(FGVSDocument& document)
    : uiframe::TDialog(nullptr, RegisterParallelReceiverTemplates()),
      FParallelDesignDialog(document, kParallelReceiverDialogId, "Parallel Analysis Location Input") {}

FParallelReceiverDialog::~FParallelReceiverDialog() { ReleaseCurrentObject(); }

int FParallelReceiverDialog::NewObject() {
    return NewDesignObject([](FPreferences& preferences, RVDesign* design) -> OdObject* {
        return preferences.NewRVReceiver(design, nullptr);
    });
}

void FParallelReceiverDialog::CreatePages() {
    SetTabCount(2);
    SetTabCaption(0, "General");
    SetTabCaption(1, "Notes");
    SetActiveTabBold(true);
}

void FParallelReceiverDialog::CreatePage(int index, FChildTabDialog*& page) {
    if (index == 0)
        page = new FParallelReceiverGeometricsDialog(this, current);
    else if (index == 1)
        page = new FParallelReceiverNotesDialog(this, current);
    else
        page = nullptr;
    if (grid != nullptr && grid->IsWindow()) grid->ShowWindow(uiframe::SW_HIDE);
}

void FParallelReceiverDialog::SetupWindow() {
    TakeFirstObjectOrNew();
    FSegContDialog::SetupWindow();
    if (grid != nullptr) grid->ShowWindow(uiframe::SW_HIDE);
    SetDocTitle(GetDocument()->uiframe::TDocument::GetTitle(), 0);
}

OdObject* FParallelReceiverDialog::NewPoint() {
    TransferCurrentPage();
    if (current == nullptr) return new FPoint();
    FPreferences* preferences = GetDocument()->GetRunPreferences();
    OdObject* point = current->NewPoint(preferences, nullptr);
    if (preferences != nullptr) preferences->Forget();
    return point;
}
