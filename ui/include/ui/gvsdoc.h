#pragma once
// The run document: the document of one open run, through which every view, dialog and table of
// the run reaches its data (the fifteen class extents, the singletons, the lookups by name and
// the shared drawing data), and the transaction discipline of an open run:
//
//   level 0  no transaction: while editing is suspended (whole-run operations), before open,
//            after close; stores and deletes take effect at once
//   level 1  the editing transaction, begun at open; Save commits it (or aborts it when nothing
//            changed) and Revert aborts it, each beginning the next one at once
//   level 2  one nested edit on top: owned by a graphic view (BeginEditTransaction) or opened by
//            an input dialog directly (FOdaxDocument::BeginTransaction)
//   level 3+ a nesting error, reported with 25611 and never stopping the operation that met it
//
// Notifications sent to the views: 30 results invalidated (SetModified), 31 run reverted (Revert,
// RevertView); the query 37 asks the input dialogs for unapplied changes.
#include <ui/odaxdoc.h>

#include <appsvc/rundocument.h>

#include <odcore/odondemand.h>

#include <cstdint>
#include <functional>
#include <string>

class OdAllSet;
class OdBasicQuery;
class OdObject;
class OdObjectSet;
class FTrafficChoiceAllSet;
class FEmissionAllSet;
class FRoadwayAllSet;
class FBarrierAllSet;
class FBuildingAllSet;
class FElevationLineAllSet;
class FGroundZoneAllSet;
class FTreeZoneAllSet;
class FContourZoneAllSet;
class FPreferencesAllSet;
class FResultsVersionAllSet;
class FReceiverAllSet;
class FDXFPolylineAllSet;
class FAttenuatorAllSet;
class RVDesignAllSet;
class FResultsVersion;
class FBarrier;
class FBuilding;
class FContourZone;
class FGroundZone;
class FElevationLine;
class FReceiver;
class FRoadway;
class FTreeZone;
class FTrafficChoice;

namespace uiframe {
class TListBox;
class TComboBox;
}  // namespace uiframe

class FGVSDocument;

// Notifications and queries of the run document to its views.
inline constexpr int kNotifyResultsInvalid = 30;
inline constexpr int kNotifyRunReverted = 31;
inline constexpr int kQueryEditingViews = 37;

// Messages of the run document.
inline constexpr int kMsgCloseDropsDxf = 25053;
inline constexpr int kMsgPurgingDxf = 25055;
inline constexpr int kMsgGeometryChanged = 25616;
inline constexpr int kMsgApplyBeforeDxfPurge = 25625;
inline constexpr int kMsgSaveBeforeDxfPurge = 25649;

// The record of query 37: an empty object reference, the message an input dialog asks its user
// with (naming the dialog), and whether to ask (1) or only answer (0).
struct ObjectEditQueryStruct {
    OdOnDemand object;
    int messageId = 0;
    int ask = 0;
};

// The run's shared drawing data, made by the drawing layer through the installed factory.
class FRunDrawingData {
public:
    virtual ~FRunDrawingData() = default;
    virtual void UpdateLayerTable() = 0;
    // Builds the screen entities of every object of the run, widening the two extent corners.
    virtual void BuildAllEntities(double minimum[3], double maximum[3]) = 0;
};
// Makes the drawing data of a run document with the main window (may be null); null when none
// can be made.
using FDrawingDataFactory =
    std::function<FRunDrawingData*(FGVSDocument& document, uiframe::TWindow* mainWindow)>;
// Installs the factory (empty: none, the runs have no drawing data) and returns the previous one.
FDrawingDataFactory SetDrawingDataFactory(FDrawingDataFactory factory);

class FGVSDocument : public FOdaxDocument, public FRunDocument {
public:
    explicit FGVSDocument(uiframe::TDocument* parent = nullptr);
    // Releases nothing of its own: Close does (a document still open is closed by the handle).
    ~FGVSDocument() override;

    // ---- framework operations ----
    // Opens the run (FOdaxDocument::Open: level 1), then: the handle not type-safe; the fifteen
    // extents; the emission object and the preferences made when missing; the preferences' unit
    // system copied and their two tablet-registration flags cleared and stored; the DXF
    // polylines purged; the drawing data built; no owner.
    bool Open(int mode, const std::string& path = {}) override;
    // Deletes the drawing data, purges the DXF polylines, deletes the extents, then
    // FOdaxDocument::Close (the save question when changed). False only when the save the user
    // asked for failed: the run then stays open, changed, with its extents.
    bool Close() override;
    // Save: the framework's commit; a pending edit is committed into the editing transaction
    // (25611 when the level is still above 1); the editing transaction is committed when there is
    // something to save (force, or the changed flag), else aborted; the next one begins. A failed
    // commit is reported with ReportDbError: the run stays changed and the answer is false.
    bool Commit(bool force = false) override;
    // Discards every change since the last Save: the owner's edit and the editing transaction
    // are aborted, the views are told 31, the next editing transaction begins, the preferences
    // are reloaded and the drawing data rebuilt. Then the framework's revert.
    bool Revert(bool clear = false) override;
    // A run with DXF polylines asks 25053 (Yes/No, the title as caption): No refuses. Then
    // FOdaxDocument::CanClose.
    bool CanClose() override;

    // ---- FRunDocument ----
    OdBase* GetBase() const override { return FOdaxDocument::GetBase(); }
    std::string GetDocPath() const override { return uiframe::TDocument::GetDocPath(); }
    std::string GetTitle() const override { return uiframe::TDocument::GetTitle(); }
    int GetUnits() const override { return unitSystem; }
    // The run's unit system as the views read it (the preference dialogs set it after storing).
    void SetUnits(int32_t units) { unitSystem = units; }
    FPreferences* GetRunPreferences() override;
    FEmission* GetRunEmission() override;
    bool IsCurrentResultsVersion() override;
    int WriteCurrentResultsVersion() override;
    // Asks the views for unapplied edits (applyMessageId); one that answers is brought to the top
    // and the suspension is refused. Then the document manager flushes the run with the save
    // question saveMessageId and buttons (refused: false). From count 0 to 1 the editing
    // transaction is aborted (level 0). False also when the manager is not an FOdaxDocManager.
    bool SuspendEditing(int applyMessageId, int saveMessageId,
                        unsigned int buttons = OdMB_OKCANCEL) override;
    // With a count of 1 a new editing transaction begins; the count goes down, never below 0.
    void ResumeEditing() override;
    void NotifyViews(int event) override;
    // A new list view window on the run (the list view template); the document owns it. Null
    // when it could not be made.
    FListView* OpenListView() override;

    // ---- edit transactions ----
    // Commits a pending edit first (whoever owns it), then records owner and begins level 2.
    void BeginEditTransaction(uiframe::TView* owner);
    // With an owner: 25611 unless the level is exactly 2, then commit in any case; no owner.
    void CommitEditTransaction();
    // With an owner recorded: 25611 unless it is owner and the level is exactly 2; then no owner
    // and abort in any case.
    void AbortEditTransaction(uiframe::TView* owner);
    uiframe::TView* TransactionOwner() const { return transactionOwner; }
    // Undo of a graphic edit: aborts the owner's edit, tells the views 31, rebuilds the drawing
    // data; the editing transaction, the changed flag and the preferences stay.
    bool RevertView(bool clear);
    // Commits a pending edit, then asks the views (but exclude) query 37 with messageId and ask;
    // the first that answers, or null.
    uiframe::TView* QueryEditingViews(int ask, int messageId, uiframe::TView* exclude);
    int SuspensionCount() const { return suspensionCount; }

    // Marks the run changed. With checkNesting a nesting error (level 2+ without owner, or 3+)
    // shows 25611 and stops. With geometryChanged a run holding results warns 25616 once, sets
    // the results state to 0, stores the preferences and tells the views 30 (a store error is
    // reported and the views are not told). The preferences are released on every path.
    void SetModified(bool geometryChanged, bool checkNesting);
    // Deletes every stored DXF polyline of the run (with editing suspended when the user agrees)
    // under a progress dialog that cannot be cancelled.
    void PurgeDXFObjects();
    // Discards and rebuilds the shared drawing data (none without an installed factory).
    void RebuildDrawingData();
    FRunDrawingData* GetDrawingData() const { return drawingData; }
    void SetBeTypeSafe(bool flag);

    // ---- singletons and lookups (each object returned is held for the caller: Forget) ----
    FResultsVersion* GetResultsVersion();
    // The run's results-format text into buffer (size characters with the end); "RKV 1.0e or
    // earlier" for a run without one.
    void ResultsVersionText(char* buffer, std::size_t size);
    // Marks the run's results as written by this version ("RKV 2.0").
    void MarkResultsVersion();
    // The first object the query finds in extent, into result; null when none (or reported).
    OdObject* FindByName(OdAllSet* extent, OdBasicQuery* query, OdObjectSet* result);
    FBarrier* FindBarrierByName(const char* name);
    FBuilding* FindBuildingByName(const char* name);
    FContourZone* FindContourZoneByName(const char* name);
    FGroundZone* FindGroundZoneByName(const char* name);
    FElevationLine* FindElevationLineByName(const char* name);
    FReceiver* FindReceiverByName(const char* name);
    FRoadway* FindRoadwayByName(const char* name);
    FTreeZone* FindTreeZoneByName(const char* name);
    FTrafficChoice* FindTrafficChoiceByName(const char* name);
    OdObject* FirstObject(OdObjectSet* set);
    // Fills the list with the information texts (names) of the set's objects, in set order;
    // objects without a text are left out.
    void FillNameList(OdObjectSet* set, uiframe::TListBox& list);
    void FillNameList(OdObjectSet* set, uiframe::TComboBox& list);

    // ---- extents (while the run is open; null otherwise) ----
    FTrafficChoiceAllSet* TrafficChoices() const { return trafficChoices; }
    FEmissionAllSet* Emissions() const { return emissions; }
    FRoadwayAllSet* Roadways() const { return roadways; }
    FBarrierAllSet* Barriers() const { return barriers; }
    FBuildingAllSet* Buildings() const { return buildings; }
    FElevationLineAllSet* TerrainLines() const { return terrainLines; }
    FGroundZoneAllSet* GroundZones() const { return groundZones; }
    FTreeZoneAllSet* TreeZones() const { return treeZones; }
    FContourZoneAllSet* ContourZones() const { return contourZones; }
    FPreferencesAllSet* PreferencesExtent() const { return preferences; }
    FResultsVersionAllSet* ResultsVersions() const { return resultsVersions; }
    FReceiverAllSet* Receivers() const { return receivers; }
    FDXFPolylineAllSet* DXFPolylines() const { return dxfPolylines; }
    FAttenuatorAllSet* Attenuators() const { return attenuators; }
    RVDesignAllSet* ParallelDesigns() const { return parallelDesigns; }

protected:
    // Stores a run singleton (the preferences) with depth 3: the engine's result. Tests make it
    // fail.
    virtual int StoreRunObject(OdObject* object);

private:
    void ReportNestingError();
    void ReloadPreferences();
    void CreateExtents();
    void DeleteExtents();

    FRunDrawingData* drawingData = nullptr;
    int32_t unitSystem = 0;
    FTrafficChoiceAllSet* trafficChoices = nullptr;
    FEmissionAllSet* emissions = nullptr;
    FRoadwayAllSet* roadways = nullptr;
    FBarrierAllSet* barriers = nullptr;
    FBuildingAllSet* buildings = nullptr;
    FElevationLineAllSet* terrainLines = nullptr;
    FGroundZoneAllSet* groundZones = nullptr;
    FTreeZoneAllSet* treeZones = nullptr;
    FContourZoneAllSet* contourZones = nullptr;
    FPreferencesAllSet* preferences = nullptr;
    FResultsVersionAllSet* resultsVersions = nullptr;
    FReceiverAllSet* receivers = nullptr;
    FDXFPolylineAllSet* dxfPolylines = nullptr;
    FAttenuatorAllSet* attenuators = nullptr;
    RVDesignAllSet* parallelDesigns = nullptr;
    int16_t suspensionCount = 0;
    uiframe::TView* transactionOwner = nullptr;
};

// The document template of the run documents with the provisional plan view (a list of the run's
// objects), registered as "Plan View" until the graphic views exist.
FRunDocTemplate* MakeProvisionalPlanViewTemplate();
