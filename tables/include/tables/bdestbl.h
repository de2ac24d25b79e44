#pragma once
// The barrier descriptions table, "Barrier Descriptions Table" (dialog 12900,
// `FBarrierDetailsTable`): one row per barrier with its minimum, average and maximum height, its
// length, the face area of a wall or the volume, top width and run:rise of a berm, and its cost
// rounded to hundreds of dollars; a "Total Cost:" row, the sum of the rounded costs, ends the
// table (also when there is no barrier).
//
// It shows the run's barriers at their input heights, or the barriers of one barrier design at
// the heights its perturbation steps give (the design comes through the class's PendingDesign).
// FBarrierDesignBoundTable is the frame it shares with the barrier-segment descriptions
// (barsegd.h): the held design, "%b" in the title block, and the design notifications 28 (a
// segment's step changed), 29 (show the changed rows), 61 (the design deleted: the table closes)
// and 62 (the design replaced: the table rebuilds on the new one).
//
// Heights of a design's segment: the start point at its chosen step (GetPerturbedHeight), the end
// point moved by the same change, so the whole segment moves with its start point.
#include <tables/gentbl.h>

#include <nobject/units.h>

#include <functional>
#include <memory>

struct BarrierMeasure;
class FBarrier;
class FBarrierDesign;
class FBarrierPoint;
class FBarrierWrapper;
class FPerturb;
struct DesignNotificationStruct;
struct DesignReplacedNotificationStruct;

// The heights of one segment as a table judges it: at input heights, or with the start point at
// step (its change applied to the end point too). planLength from the two points' x and y.
struct FJudgedSegment {
    float h1 = 0.0f;
    float h2 = 0.0f;
    float planLength = 0.0f;
};
FJudgedSegment JudgeSegment(FBarrierPoint* start, FBarrierPoint* end);
FJudgedSegment JudgePerturbedSegment(FBarrierPoint* start, FBarrierPoint* end, int32_t step);

// Calls each(FJudgedSegment) for every segment of a barrier: with a wrapper, its perturbations in
// set order at their chosen steps; without, the barrier's points in order at input heights. A walk
// that ends on a database error is reported under source; the segments seen before count.
void ForEachJudgedSegment(FBarrierWrapper* wrapper, FBarrier* barrier, const char* source,
                          const std::function<void(const FJudgedSegment&)>& each);

// Loads the wrapper (when its reference is set) and the barrier, sums the segments as the table
// judges them (ForEachJudgedSegment) and calls done with the loaded barrier and the sums; load
// failures are reported under source and leave done uncalled.
void MeasureJudgedBarrier(OdOnDemand& wrapper, OdOnDemand& barrier, const char* source,
                          const std::function<void(FBarrier& loaded, const BarrierMeasure& sums)>& done);

// The barrier design a table shows, held with one use (OdObject::Remember) while it holds it.
// Takes pending when it is a design (remembered) and clears pending.
void TakePendingDesign(OdObject*& pending, FBarrierDesign*& held);
// Whether ref names held (false without one).
bool NamesDesign(const FBarrierDesign* held, OdOnDemand& ref);
// 61: when record names held, held is forgotten and null. → whether it was.
bool DropDesign(FBarrierDesign*& held, const DesignNotificationStruct* record);
// 62: when record's old design is held and its new one a design, that one is held (remembered)
// instead and the old forgotten. → whether it was.
bool ReplaceDesign(FBarrierDesign*& held, const DesignReplacedNotificationStruct* record);

// The frame of the tables that show the run's barriers or one barrier design.
class FBarrierDesignBoundTable : public FTableView {
public:
    // pending: the class's PendingDesign; taken (and remembered) when set, then cleared.
    FBarrierDesignBoundTable(FGVSDocument& document, uiframe::TWindow* parent, int resId, OdObject*& pending,
                             const char* source);
    ~FBarrierDesignBoundTable() override;

    int GetExtraTitleRows() override { return 1; }
    const char* GetTableType() override { return "RESULTS:"; }
    std::string GetDesignName() override;
    bool HasDesign() override { return design != nullptr; }
    // Barriers (kind 2).
    bool AcceptsObject(ViewNotificationStruct* record) override;
    void AddObjectRows(FPolylineObject* object, bool locate) override;
    // Data end = the row count, then the rows of every barrier of the run, or of every wrapper of
    // the design, in set order; then AfterBarriers.
    void FillFromDatabase() override;
    int GetRowCount() override { return dataEnd; }
    bool Notify(int event, intptr_t item) override;

    // 28: the rows of the design's segment recalculated and marked changed.
    bool VnPerturb(PerturbNotificationStruct* record) override;
    // 61: the design shown goes: rows deleted, the table closed.
    virtual bool VnDesignDeleted(DesignNotificationStruct* record);
    // 62: the design shown replaced by another: that one held, the table rebuilt.
    virtual bool VnDesignReplaced(DesignReplacedNotificationStruct* record);

    FBarrierDesign* GetDesign() const { return design; }
    int GetDataEnd() const { return dataEnd; }

protected:
    // The rows of one barrier or barrier wrapper at data end; anything else adds nothing.
    virtual void AddBarrierRows(OdObject* object) = 0;
    virtual void AfterBarriers() {}
    // Recalculates the rows of record's wrapper (and perturbation); → whether a loaded row was
    // marked changed.
    virtual bool RecalculatePerturbed(PerturbNotificationStruct& record) = 0;
    // Whether ref names the design shown.
    bool IsShownDesign(OdOnDemand& ref) const;
    void Report(int status, int line) const;

    FBarrierDesign* design = nullptr;
    int32_t dataEnd = 0;
    const char* source;
};

// One barrier, as a whole.
class FBarrierDetailsRow : public FSpreadRow {
public:
    explicit FBarrierDetailsRow(FBarrierWrapper* wrapper);
    explicit FBarrierDetailsRow(FBarrier* barrier);
    OdOnDemand* GetObjectRef() override { return &barrier; }
    // Never set.
    OdOnDemand* GetSecondRef() override { return &point; }
    void Write(tablestream& stream) override;
    void FormatCells(spread::TSpread& grid, int row) override;
    void GetRowObjects(OdObject*& object, OdObject*& second) override;
    int GetRowKind() const override { return 1; }
    double GetCost() override { return cost; }
    // Heights, length, area, volume and cost again from the stored barrier (and the wrapper's
    // steps).
    void Recalculate() override;

    OdOnDemand& GetWrapperRef() { return wrapper; }
    float GetLength() const { return length.Value(); }
    float GetArea() const { return area.Value(); }
    float GetVolume() const { return volume.Value(); }
    float GetMinimumHeight() const { return minimumHeight.Value(); }
    float GetAverageHeight() const { return averageHeight.Value(); }
    float GetMaximumHeight() const { return maximumHeight.Value(); }

private:
    OdOnDemand wrapper;
    OdOnDemand barrier;
    OdOnDemand point;
    Float32MetersFeet length;
    Float32MetersFeet minimumHeight;
    Float32MetersFeet averageHeight;
    Float32MetersFeet maximumHeight;
    Float32SquareMetersFeet area;
    Float32CuMeterYard volume;
    float cost = 0.0f;
};

// "Total Cost:" and the sum of the costs of every row of the table's list.
class FTotalCostRow : public FSpreadRow {
public:
    explicit FTotalCostRow(FSpreadRowList* rows);
    void Write(tablestream& stream) override;
    void FormatCells(spread::TSpread& grid, int row) override;
    int GetRowKind() const override { return 4; }
    void Recalculate() override;
    double GetTotal() const { return total; }

private:
    FSpreadRowList* rows;
    double total = 0.0;
};

class FBarrierDetailsTable : public FBarrierDesignBoundTable {
public:
    static constexpr int kDialog = 12900;
    static constexpr const char* kViewName = "Barrier Descriptions Table";
    // The design the next table of this class shows (set by the open and print functions).
    static OdObject* PendingDesign;
    static void SetPendingDesign(OdObject* design) { PendingDesign = design; }

    FBarrierDetailsTable(FGVSDocument& document, uiframe::TWindow* parent);
    int SetupHeader() override;
    const char* GetTableTitle() override { return "BARRIER DESCRIPTIONS"; }
    const char* GetViewName() const override { return kViewName; }

    // 23 without a design: the barrier's row before the total row, the total shown again.
    bool VnObjectAdded(ViewNotificationStruct* record) override;
    // 24: the barrier's row removed, the total shown again; no empty-table line.
    bool VnObjectDeleted(ViewNotificationStruct* record) override;
    // 25: the barrier's row and the total recalculated in place.
    bool VnObjectModified(ViewNotificationStruct* record) override;

protected:
    void AddBarrierRows(OdObject* object) override;
    void AfterBarriers() override;
    bool RecalculatePerturbed(PerturbNotificationStruct& record) override;

private:
    // The total row when it is the last row; null otherwise.
    FTotalCostRow* TotalRow();
    // Recalculates the total and shows it again when it is loaded.
    void RefreshTotal(bool markOnly);
};
