#pragma once
// The result tables' common frame and the Sound Levels table.
//
// FSoundTable is the base of every table that shows what a sound calculation stored: it is bound
// either to all receivers of the run (the barriers at their input heights) or to one barrier
// design (its receivers, the heights the design chose), takes the design from its class's
// PendingDesign when it is made, and shows data rows only while the run's calculation state is 1
// (stopped before the last receiver) or 2 (all calculated). It rebuilds on 30 (results
// invalidated) and 70 (new results); 61 for its design deletes its rows and closes it; 62 (old,
// new) moves it to the new design and rebuilds. FReceiverSwitchSet holds the receivers it walks.
//
// "Sound Levels" (dialog 12600): one row per receiver with its input levels and criteria, the
// level without barriers, the impact, the level with barriers and the noise reduction against the
// goal, then the dwelling summary ("All Selected", "All Impacted", "All that meet NR Goal"). A
// design-bound table follows 28 (a segment's step changed) by differences of stored energies and
// shows the changed rows again on 29.
#include <tables/gentbl.h>
#include <tables/resultmath.h>
#include <nobject/behaviour/perturbsteps.h>

#include <odcore/odset.h>

#include <cstdint>
#include <string>
#include <vector>

class FBarrierDesign;
class FBarrierWrapper;
class FPerturb;
class FBarrierPointOnDemand;
class FPerturbVectorResult;
class FReceiverResults;
class FReceiver;
class FReceiverOnDemandLSet;
class OdBase;
class OdObjectSet;

// Keeps the barrier wrappers of a design and their perturbations loaded while a table reads many
// results against the design's steps, and lets the design answer its step lookups from a
// snapshot of them taken once. Holds nothing for a null design; when a wrapper or perturbation
// cannot be loaded there is no snapshot, and each lookup walks the design and reports the
// failure as before.
class FHeldDesignSteps {
public:
    explicit FHeldDesignSteps(FBarrierDesign* design);
    ~FHeldDesignSteps();
    FHeldDesignSteps(const FHeldDesignSteps&) = delete;
    FHeldDesignSteps& operator=(const FHeldDesignSteps&) = delete;

private:
    FBarrierDesign* design;
    std::vector<FBarrierWrapper*> wrappers;
    std::vector<std::vector<FPerturb*>> perturbations;
    FPerturbationStepSnapshot snapshot;
};

// The receivers a result table walks: none (state 0), an extent of all receivers of the run that
// the holder made and deletes (state 1, owned), or the receiver set of a barrier design, which
// the holder never deletes (state 2, borrowed).
class FReceiverSwitchSet {
public:
    static constexpr int32_t kEmpty = 0;
    static constexpr int32_t kOwned = 1;
    static constexpr int32_t kBorrowed = 2;

    FReceiverSwitchSet() = default;
    // Deletes an owned extent; a borrowed set is left alone.
    ~FReceiverSwitchSet();
    FReceiverSwitchSet(const FReceiverSwitchSet&) = delete;
    FReceiverSwitchSet& operator=(const FReceiverSwitchSet&) = delete;

    // Only while empty: holds a new extent of all receivers on base (state 1). Nothing otherwise.
    void SetOwned(OdBase* base);
    // Only while empty: holds set (state 2; not owned, the caller keeps it alive). Nothing
    // otherwise.
    void SetBorrowed(FReceiverOnDemandLSet* set);
    // Deletes an owned extent and empties the holder (state 0).
    void Reset();
    // A set is held.
    bool IsSet() const { return set != nullptr; }
    // A set is held and it is the owned extent (the table shows no design).
    bool IsOwned() const { return set != nullptr && state == kOwned; }
    int32_t GetState() const { return state; }

    // The held set's Seek: its status; -2998 when no set is held.
    int Seek(long position, OdSeekMode mode);
    // Loads the receiver at the set's current position (one use, given back with
    // ReleaseReceiver): 0 and the receiver; a status of the set (receiver null). An element that
    // is not a receiver is given back at once and answers -2998.
    int GetReceiver(FReceiver*& receiver);
    // Gives a receiver GetReceiver handed out back to the set (nothing for null).
    void ReleaseReceiver(FReceiver* receiver);

private:
    OdObjectSet* set = nullptr;
    int32_t state = kEmpty;
};

// ---- the frame of the result tables ----

class FSoundTable : public FTableView {
public:
    // design: the class's pending design (taken, remembered and set back to none); without one the
    // table shows all receivers of the run. source: the module name of its error reports.
    FSoundTable(FGVSDocument& document, uiframe::TWindow* parent, int resId, const char* source,
                OdObject*& pending);
    ~FSoundTable() override;

    // "Calculated with " is the header's; this is the run's results-format text.
    std::string GetCalculationVersion() override;
    int GetExtraTitleRows() override { return 3; }
    // The data rows: rows appended after the last receiver (the dwelling summary) do not count.
    int GetRowCount() override { return insertionIndex; }
    const char* GetTableType() override { return "RESULTS:"; }
    std::string GetDesignName() override;
    // Records of receivers (kind 0).
    bool AcceptsObject(ViewNotificationStruct* record) override;
    bool HasDesign() override { return design != nullptr; }
    // Only in calculation state 1 or 2: BeforeReceivers, then the receivers of the held set in set
    // order, each through AddObjectRows; AfterReceivers with whether any row was made.
    void FillFromDatabase() override;
    // The framework fills the rows before it puts the header block in front of them: the
    // insertion index moves with them.
    void SetupWindow() override;

    // 23: a receiver just added has no results; nothing.
    bool VnObjectAdded(ViewNotificationStruct* record) override { return true; }
    // 24: the receiver's rows removed; no empty-table line when the last goes.
    bool VnObjectDeleted(ViewNotificationStruct* record) override;
    // 25: nothing (the Sound Levels table shows the row again).
    bool VnObjectModified(ViewNotificationStruct* record) override { return true; }
    // 30 reaches VnResultsInvalidated.
    bool VnRunModified(void* record) override { return VnResultsInvalidated(); }
    // 61, 62, 70; 28 and 29 where the table follows perturbations.
    bool Notify(int event, intptr_t item) override;

    // 30: rebuilt (the state is then 0: no data rows).
    virtual bool VnResultsInvalidated();
    // 61 for the held design: rows deleted, the table closed (2). Any other record: nothing.
    virtual bool VnDesignDeleted(DesignNotificationStruct* record);
    // 70: rebuilt with the new results.
    virtual bool VnNewResults();
    // 62 (old, new) with old the held design: the new one held, its receivers borrowed, rebuilt.
    virtual bool VnDesignReplaced(DesignReplacedNotificationStruct* record);

    FBarrierDesign* GetDesign() const { return design; }
    const FReceiverSwitchSet& GetReceivers() const { return receivers; }
    // The run's calculation state (-1 running, 0 none, 1 stopped early, 2 all); 0 without
    // preferences.
    int32_t CalculationState();

protected:
    // True for the tables that follow 28 (and show again on 29).
    virtual bool FollowsPerturbations() const { return false; }
    virtual void BeforeReceivers() {}
    virtual void AfterReceivers(bool madeRows) {}
    // True when ref names the held design.
    bool IsHeldDesign(const OdOnDemand& ref) const;
    // Inserts a data row at the insertion index.
    void InsertDataRow(FSpreadRow* row);
    void Report(int status, int line) const { ReportTableError(status, source, line); }

    FBarrierDesign* design = nullptr;
    FReceiverSwitchSet receivers;
    int32_t insertionIndex = 0;
    const char* source;
};

// ---- Sound Levels ----

// One receiver point: the receiver's inputs copied when the row is made, its levels without and
// with barriers (tenths), the impact and the noise reduction.
class FResultsByReceiverRow : public FSpreadRow {
public:
    FResultsByReceiverRow(FReceiver* receiver, OdObject* point);
    OdOnDemand* GetObjectRef() override { return &receiver; }
    OdOnDemand* GetSecondRef() override { return &point; }
    // Thirteen cells; a not-calculated row shows "no calc", "invalid" or "inactive" in columns
    // 5, 7, 9, 10, 11 and 13.
    void Write(tablestream& stream) override;
    void FormatCells(spread::TSpread& grid, int row) override;
    void GetRowObjects(OdObject*& object, OdObject*& second) override;
    int GetRowKind() const override { return 1; }

    // Forms every value afresh from the stored results, as when the row was made: the level
    // without barriers, the energy with barriers (EnergyWithBarrier) and the derived values.
    void Compute();
    // Level with barrier (0 without an energy above 0), increase, impact, noise reduction and its
    // difference to the goal, from level, energy with barrier and receiver's criteria.
    void ComputeDerived(const FReceiver& receiver);

    float level = 0.0f;
    float increase = 0.0f;
    int32_t impact = 0;
    float levelWithBarrier = 0.0f;
    float noiseReduction = 0.0f;
    float reductionMinusGoal = 0.0f;
    int16_t dwellingUnits = 0;
    float goal = 0.0f;
    uint8_t notCalculated = 0;
    float energyWithBarrier = 0.0f;

protected:
    // The energy with barriers of valid results: false when a value is missing (the row is then
    // not calculated).
    virtual bool EnergyWithBarrier(FReceiverResults& results, float& energy) = 0;

    OdOnDemand receiver;
    OdOnDemand point;
};

// The row of a table without a design: the barriers at their input heights.
class FFixedReceiverResultsRow : public FResultsByReceiverRow {
public:
    FFixedReceiverResultsRow(FReceiver* receiver, OdObject* point);

protected:
    bool EnergyWithBarrier(FReceiverResults& results, float& energy) override;
};

// The row of a design-bound table: the energy with barriers is the base energy plus each
// perturbation result at the design's chosen steps.
class FPerturbableReceiverResultsRow : public FResultsByReceiverRow {
public:
    FPerturbableReceiverResultsRow(FReceiver* receiver, OdObject* point, FBarrierDesign* design);
    // Takes the step change of the segment that starts at start into the energy with barrier, by
    // the difference of the two stored energies of each perturbation result of that segment; when
    // either is not stored, or the row was not calculated, the row is formed afresh (Compute).
    // → true when the row's values may have changed.
    bool ApplyStepChange(const FBarrierPointOnDemand& start, int oldStep, int newStep);

protected:
    bool EnergyWithBarrier(FReceiverResults& results, float& energy) override;

private:
    FBarrierDesign* design;
};

// ---- the dwelling summary below the receiver rows ----

// A title line of the block: its constant text (TAB-separated cells, CR LF) and the border bits
// of each column (2 right, 8 bottom).
class FDwellingTitleLine : public FSpreadRow {
public:
    FDwellingTitleLine(const char* text, int columns, std::vector<int32_t> borders);
    void Display(spread::TSpread& grid, int row, tablestream& stream) override;

private:
    const char* text;
    int32_t columnCount;
    std::vector<int32_t> borders;
};

// A separator whose gap column keeps its right edge.
class FDwellingSeparatorRow : public FSeparatorRow {
public:
    FDwellingSeparatorRow(int columns, int gap) : FSeparatorRow(columns), gapColumn(gap) {}
    void Display(spread::TSpread& grid, int row, tablestream& stream) override;

private:
    int32_t gapColumn;
};

// A sum line: dwelling units and min / avg / max noise reduction of the receiver rows it counts.
class FDwellingSumLine : public FSpreadRow {
public:
    explicit FDwellingSumLine(FSpreadRowList& rows) : rows(rows) {}
    // label, an empty cell, dwelling units, minimum, average, maximum, seven empty cells.
    void Write(tablestream& stream) override;
    void Display(spread::TSpread& grid, int row, tablestream& stream) override;
    void FormatCells(spread::TSpread& grid, int row) override;
    int GetRowKind() const override { return 4; }
    virtual bool CountsRow(const FResultsByReceiverRow& row) const = 0;
    virtual const char* GetLabel() const = 0;
    // Sums over the data rows of the list that the line counts.
    void Compute();
    const FDwellingSums& GetSums() const { return sums; }

private:
    FSpreadRowList& rows;
    FDwellingSums sums;
};

class FDwellingSumAllLine : public FDwellingSumLine {
public:
    explicit FDwellingSumAllLine(FSpreadRowList& rows) : FDwellingSumLine(rows) { Compute(); }
    bool CountsRow(const FResultsByReceiverRow&) const override { return true; }
    const char* GetLabel() const override { return "All Selected"; }
};
class FDwellingSumImpactedLine : public FDwellingSumLine {
public:
    explicit FDwellingSumImpactedLine(FSpreadRowList& rows) : FDwellingSumLine(rows) { Compute(); }
    bool CountsRow(const FResultsByReceiverRow& row) const override { return row.impact != 0; }
    const char* GetLabel() const override { return "All Impacted"; }
};
class FDwellingSumNRGoalLine : public FDwellingSumLine {
public:
    explicit FDwellingSumNRGoalLine(FSpreadRowList& rows) : FDwellingSumLine(rows) { Compute(); }
    bool CountsRow(const FResultsByReceiverRow& row) const override { return row.noiseReduction >= row.goal; }
    const char* GetLabel() const override { return "All that meet NR Goal"; }
};

// Appends the block (separator, three title lines, separator, the three sum lines) after the last
// row of table's list.
void AddDwellingSummary(FTableView& table);
// Computes every sum line (kind 4) again and marks the loaded ones changed.
void RecomputeSummaryLines(FTableView& table);

class FSoundResultsByReceiverTable : public FSoundTable {
public:
    static constexpr int kDialog = 12600;
    static constexpr const char* kViewName = "Sound Levels";
    static OdObject* PendingDesign;
    static void SetPendingDesign(OdObject* design) { PendingDesign = design; }

    FSoundResultsByReceiverTable(FGVSDocument& document, uiframe::TWindow* parent);

    int SetupHeader() override;
    const char* GetTableTitle() override { return "SOUND LEVELS"; }
    const char* GetViewName() const override { return kViewName; }
    // One row per receiver point.
    void AddObjectRows(FPolylineObject* object, bool locate) override;
    // 25: the receiver's row shown again with its new name, number and criteria (its values
    // stay until the next rebuild).
    bool VnObjectModified(ViewNotificationStruct* record) override;
    // 28 for the held design: each row takes the change of its perturbation results at the
    // segment; a row where either energy is not stored is formed afresh from its results. The
    // summary lines follow.
    bool VnPerturb(PerturbNotificationStruct* record) override;

protected:
    bool FollowsPerturbations() const override { return true; }
    void AfterReceivers(bool madeRows) override;
};

// The change a segment's step makes to one perturbation result: the elements before and after.
// false when the result does not involve the segment of start (indexes both 0). The design's
// step of a pair's other segment and the second point's step count are read (failures: status).
struct FPerturbationChange {
    bool involved = false;
    bool otherIsSecond = false;  // for a pair: the other segment is the result's second one
    FStepIndexes indexes;
};
int PerturbationChangeOf(FBarrierDesign& design, FPerturbVectorResult& result,
                         const FBarrierPointOnDemand& start, int oldStep, int newStep,
                         FPerturbationChange& change);
// The energy of result at index: 0 and the value; the list's status otherwise (energy -1).
int StoredEnergyAt(FPerturbVectorResult& result, int index, float& energy);
