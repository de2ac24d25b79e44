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

// The binding of a dialog to one parallel-barrier design.
class FParallelDesignDialog : public FSegContDialog {
public:
    FParallelDesignDialog(FGVSDocument& document, int resId, const char* plainViewName);

    const char* GetViewName() const override { return viewName.c_str(); }
    const char* PlainViewName() const { return plainViewName; }
    bool VnQueryViewName(const char* name) override;
    // Binds the dialog to design (see the head of the file). → false when the user kept the old one.
    bool SetDesign(RVDesign* design);
    bool HasDesign() const { return design.IsAssigned(); }
    // The design, loaded and held (null without one); give it back with Forget.
    RVDesign* LoadDesign();
    // The design's members of this dialog's kind, as a set in memory.
    OdObjectSet* NewObjectSet() override;

protected:
    // The design's list of this dialog's objects.
    virtual OdObjectSet& DesignList(RVDesign& design) = 0;
    // The design reference of an object of this dialog.
    virtual OdOnDemand& DesignOf(OdObject& object) = 0;
    // Gives back the current object and makes the new one with make (the run's preferences and the
    // loaded design or null), assigned to the run database; errors are reported. → the status.
    int NewDesignObject(const std::function<OdObject*(FPreferences&, RVDesign*)>& make);
    // The window set-up's choice: the first object of the name list, else a new one.
    void TakeFirstObjectOrNew();

    OdOnDemand design;

private:
    void UpdateViewName();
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

class FParallelReceiverDialog : public FParallelDesignDialog {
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
    std::string GetRowText(OdObject*, int16_t) override { return {}; }
    void ParseRowText(const std::string&, OdObject*, int) override {}
    OdObject* NewPoint() override;

protected:
    OdObjectSet& DesignList(RVDesign& d) override { return d.theReceivers; }
    OdOnDemand& DesignOf(OdObject& object) override { return static_cast<RVReceiver&>(object).theDesign; }

private:
    RVReceiver* current = nullptr;
};
