#pragma once
// The parallel-barrier input dialogs' design binding (FParallelDesignDialog) and "Parallel Receiver
// Input" (template 23452, view "Parallel Analysis Location Input"): the analysis locations of one
// parallel-barrier design. A location is one point of the cross-section plane (x the horizontal
// offset "Horiz", y the elevation "Z", in feet) with a name, a sequence number and notes; the grid
// stays hidden and both pages carry the fields.
//
// Design binding: the dialog works on the design SetDesign gave it (25048 first when changes are
// pending; Cancel keeps the old design and the changes). Its name list is the design's list of its
// kind, its view name "<view name>-<design name>"; it also answers query 36 for the plain view name,
// so that the parallel-barrier view's next command rebinds it instead of opening another. New
// objects refer to the design; one made before the first SetDesign (window set-up) is given the
// design by SetDesign when it was never stored. Objects join the design's list through the
// parallel-barrier view's drawing data (notification 25 after Apply); Apply leaves the run unmodified.
// Database errors are reported with source "ui/precvdlg".
#include <ui/dialogs/editconv.h>
#include <ui/dialogs/sgcntdlg.h>
#include <ui/dialogs/tabpages.h>

#include <nobject/dictclasses.h>

#include <appsvc/dberror.h>

#include <odcore/odobjset.h>

#include <cstring>
#include <functional>
#include <string>

inline constexpr int kParallelReceiverDialogId = 23452;
inline constexpr int kParallelReceiverGeneralPageId = 23453;
inline constexpr int kParallelReceiverNotesPageId = 23454;
inline constexpr int kParallelSequenceEdit = 203;
inline constexpr int kParallelHorizEdit = 221;
inline constexpr int kParallelHorizLabel = 214;
inline constexpr int kParallelZEdit = 223;
inline constexpr int kParallelZLabel = 213;
inline constexpr int kParallelReceiverNotesEdit = 220;

// The read-only sequence number field of the parallel-barrier pages (edit id, 0..30,000 through an
// FInt16RangeValidator; disabled by the page's set-up), and its transfer of a 32-bit number.
uiframe::TEdit* NewSequenceEdit(FChildTabDialog* page, int id);
unsigned TransferSequence(uiframe::TEdit& edit, int32_t& number, int direction);
// Moves the one point of points (x "Horiz", y "Z") between the fields and the point; a set without a
// point gets one at (0, 0), assigned to base and stored, first (direction 1); direction 0 stores the point. → the fields
// moved; 0 after a database error, which is reported (source module).
unsigned TransferSinglePoint(FChildTabDialog* page, OdBase* base, FPointOnDemandLSet& points, FFloat32EditConverter& horiz,
                             FFloat32EditConverter& z, int units, int direction, const char* module);

// Source of the design binding's reports.
inline constexpr const char* kParallelDesignModule = "ui/precvdlg";
inline constexpr int kMsgApplyBeforeDesign = 25048;

// The binding of a dialog to one parallel-barrier design, over the dialog's base Base (an
// FSegContDialog constructed with the document, no parent and the template id).
template <class Base>
class FParallelDesignDialog : public Base {
public:
    FParallelDesignDialog(FGVSDocument& document, int resId, const char* plainViewName)
        : uiframe::TDialog(nullptr, resId), Base(document, nullptr, resId), plainViewName(plainViewName),
          viewName(plainViewName) {}

    const char* GetViewName() const override { return viewName.c_str(); }
    const char* PlainViewName() const { return plainViewName; }
    bool VnQueryViewName(const char* name) override {
        return name != nullptr && (viewName == name || std::strcmp(plainViewName, name) == 0);
    }
    bool HasDesign() const { return design.IsAssigned(); }

    // The design, loaded and held (null without one); give it back with Forget.
    RVDesign* LoadDesign() {
        if (!design.IsAssigned()) return nullptr;
        OdObject* object = nullptr;
        const int r = design.Get(object);
        auto* loaded = dynamic_cast<RVDesign*>(object);
        if (loaded == nullptr) {
            ReportDbError(AsServiceWindow(this), r < 0 ? r : -2002, kParallelDesignModule, __LINE__);
            if (object != nullptr) design.Unget(object);
            return nullptr;
        }
        loaded->Remember();
        design.Unget(object);
        return loaded;
    }

    // The design's members of this dialog's kind, as a set in memory.
    OdObjectSet* NewObjectSet() override {
        OdBase* base = this->GetDocument() != nullptr ? this->GetDocument()->GetBase() : nullptr;
        if (base == nullptr) return nullptr;
        auto* members = new OdOnDemandSet(OdLSET, base, 0);
        if (RVDesign* loaded = LoadDesign()) {
            OdObjectSet& list = DesignList(*loaded);
            for (int walk = list.Seek(0, OdSTART); walk == 0; walk = list.Seek(1, OdCURRENT)) {
                OdObject* element = nullptr;
                const int r = list.Get(element, 0, OdCURRENT);
                if (element == nullptr) {
                    ReportDbError(AsServiceWindow(this), r, kParallelDesignModule, __LINE__);
                    continue;
                }
                members->Append(element, 0);
                list.Unget(element);
            }
            loaded->Forget();
        }
        return members;
    }

    // Binds the dialog to newDesign (see the head of the file). → false when the user kept the old one.
    bool SetDesign(RVDesign* newDesign) {
        if (!this->QueryApply(kMsgApplyBeforeDesign)) return false;
        design.SetReference(newDesign, 0);
        this->nameList.ClearList();
        OdObject* first = this->FillNameList(this->nameList);
        if (first != nullptr) {
            OdOnDemand reference(first, 0);
            first->Forget();
            this->SelectObject(&reference, false);
        } else if (OdObject* object = this->GetCurrentObject(); object != nullptr && object->IsStored() == 0) {
            // A new object made before the dialog knew its design belongs to this one.
            DesignOf(*object).SetReference(newDesign, 0);
        }
        viewName = plainViewName;
        if (RVDesign* loaded = LoadDesign()) {
            const char* name = loaded->theName.StrGet();
            viewName += std::string("-") + (name != nullptr ? name : "");
            loaded->Forget();
        }
        this->SetDocTitle(this->GetDocument()->uiframe::TDocument::GetTitle(), 0);
        return true;
    }

protected:
    // The design's list of this dialog's objects.
    virtual OdObjectSet& DesignList(RVDesign& design) = 0;
    // The design reference of an object of this dialog.
    virtual OdOnDemand& DesignOf(OdObject& object) = 0;

    // Gives back the current object and makes the new one with make (the run's preferences and the
    // loaded design or null), assigned to the run database; errors are reported. → the status.
    int NewDesignObject(const std::function<OdObject*(FPreferences&, RVDesign*)>& make) {
        this->ReleaseCurrentObject();
        RVDesign* loaded = LoadDesign();
        if (HasDesign() && loaded == nullptr) return -2023;
        FPreferences* preferences = this->GetDocument()->GetRunPreferences();
        OdObject* made = preferences != nullptr ? make(*preferences, loaded) : nullptr;
        if (preferences != nullptr) preferences->Forget();
        if (loaded != nullptr) loaded->Forget();
        this->SetCurrentObject(made);
        if (made == nullptr) return -2023;
        if (made->IsAssigned()) return 0;
        const int r = made->Assign(this->GetDocument()->GetBase());
        if (r < 0) ReportDbError(AsServiceWindow(this), r, kParallelDesignModule, __LINE__);
        return r;
    }

    // The window set-up's choice: the first object of the name list, else a new one.
    void TakeFirstObjectOrNew() {
        OdObject* first = this->FillNameList(this->nameList);
        if (first == nullptr) {
            this->NewObject();
        } else {
            this->ReleaseCurrentObject();
            this->SetCurrentObject(first);
        }
    }

    OdOnDemand design;

private:
    const char* plainViewName;
    std::string viewName;
};

class FParallelReceiverTabDialog : public FNamedObjectTabDialog {
public:
    FParallelReceiverTabDialog(FTabDialog* dialog, OdObject* location, int resId);
    void SetupWindow() override;
    // The name and the (read-only) sequence number.
    unsigned TransferPage(void* data, int direction) override;
    RVReceiver* Location() const { return static_cast<RVReceiver*>(object); }
    uiframe::TEdit* SequenceEdit() const { return sequence; }
    int Units() const;

protected:
    OdString* NameOf(OdObject* o) override { return &static_cast<RVReceiver*>(o)->theName; }
    OdString* NotesOf(OdObject* o) override { return &static_cast<RVReceiver*>(o)->theNotes; }

private:
    uiframe::TEdit* sequence;
};

// "General": Horiz (221, label 214) and Z (223, label 213), -99,999.00..999,999.00 in the display unit.
class FParallelReceiverGeometricsDialog : public FParallelReceiverTabDialog {
public:
    FParallelReceiverGeometricsDialog(FTabDialog* dialog, OdObject* location);
    // A location without a point gets one at (0, 0) first; the point is stored from the controls.
    unsigned TransferPage(void* data, int direction) override;
    FFloat32EditConverter* HorizEdit() const { return horiz; }
    FFloat32EditConverter* ZEdit() const { return z; }

private:
    FFloat32EditConverter* horiz;
    FFloat32EditConverter* z;
};

class FParallelReceiverNotesDialog : public FNotesPage<FParallelReceiverTabDialog> {
public:
    FParallelReceiverNotesDialog(FTabDialog* dialog, OdObject* location)
        : FNotesPage<FParallelReceiverTabDialog>(dialog, location, kParallelReceiverNotesPageId,
                                                 kParallelReceiverNotesEdit) {}
};

class FParallelReceiverDialog : public FParallelDesignDialog<FSegContDialog> {
public:
    explicit FParallelReceiverDialog(FGVSDocument& document);
    ~FParallelReceiverDialog() override;

    int GetTypeIndex() override { return 10; }
    std::string GetGridTitle() override { return "ParallelReceiver: <name>   Type: <type>"; }
    OdObject* GetCurrentObject() override { return current; }
    FPolylineObject* GetCurrentPolyline() override { return current; }
    OdString* GetCurrentName() override { return current != nullptr ? &current->theName : nullptr; }
    void SetCurrentObject(OdObject* object) override { current = static_cast<RVReceiver*>(object); }
    RVReceiver* Current() const { return current; }
    // FPreferences::NewRVReceiver with the design (or none), assigned to the run database.
    int NewObject() override;

    void CreatePages() override;
    void CreatePage(int index, FChildTabDialog*& page) override;
    void SetupWindow() override;

    // The hidden grid never changes a point.
    OdObjectSet* GetPointSet() override { return current != nullptr ? current->GetPointSet() : nullptr; }
    std::string GetRowText(OdObject*, int) override { return {}; }
    void ParseRowText(const std::string&, OdObject*, int) override {}
    OdObject* NewPoint() override;

protected:
    OdObjectSet& DesignList(RVDesign& d) override { return d.theReceivers; }
    OdOnDemand& DesignOf(OdObject& object) override { return static_cast<RVReceiver&>(object).theDesign; }

private:
    RVReceiver* current = nullptr;
};
