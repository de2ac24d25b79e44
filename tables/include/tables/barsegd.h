#pragma once
// The barrier-segment descriptions table, "Barrier-Segment Descriptions" (dialog 13000,
// `FBarrierSegmentDetailsTable`): one row per barrier segment with its two end heights, the
// average height, its length, the wall area with the start point's two flags or the berm volume,
// and its cost rounded to hundreds of dollars; the first row of a barrier carries its name and
// "W" or "B", and every barrier ends with a closing row that writes only a line end (a blank
// line between barriers, an empty line in the export). No total.
//
// Without a design the rows follow the barrier's points at input heights (FBarrierSegDetailsRow);
// with one, the wrapper's perturbations at their chosen steps (FBarrierSegDetailsPertRow). The
// design notifications are those of FBarrierDesignBoundTable (bdestbl.h).
#include <tables/bdestbl.h>

// The values of one segment; position 0 the first segment of a barrier, 1 the others, 2 the
// closing row (its point is the barrier's last point; all values 0).
class FBarrierSegDetailsBaseRow : public FSpreadRow {
public:
    explicit FBarrierSegDetailsBaseRow(int position) : position(position) {}
    OdOnDemand* GetObjectRef() override { return &barrier; }
    OdOnDemand* GetSecondRef() override { return &point; }
    void Write(tablestream& stream) override;
    void FormatCells(spread::TSpread& grid, int row) override;
    void GetRowObjects(OdObject*& object, OdObject*& second) override;
    int GetRowKind() const override { return 1; }
    double GetCost() override { return cost; }

    int GetPosition() const { return position; }
    float GetLength() const { return length.Value(); }
    float GetFirstHeight() const { return firstHeight.Value(); }
    float GetSecondHeight() const { return secondHeight.Value(); }
    float GetArea() const { return area.Value(); }
    float GetVolume() const { return volume.Value(); }

protected:
    // Zeroes the values, then measures the judged segment of barrier b and prices it.
    void Measure(FBarrier* b, const FJudgedSegment& segment);
    void Clear();

    int32_t position;
    OdOnDemand barrier;
    OdOnDemand point;
    Float32MetersFeet length;
    Float32MetersFeet firstHeight;
    Float32MetersFeet averageHeight;
    Float32MetersFeet secondHeight;
    Float32SquareMetersFeet area;
    Float32CuMeterYard volume;
    float cost = 0.0f;
};

// A segment of a barrier as entered.
class FBarrierSegDetailsRow : public FBarrierSegDetailsBaseRow {
public:
    // Each reference set only when the ones before it were; values computed only with both points.
    FBarrierSegDetailsRow(FBarrier* barrier, FBarrierPoint* first, FBarrierPoint* second, int position);
    void Recalculate() override;

private:
    OdOnDemand secondPoint;
};

// A segment of a barrier of the design shown, at its perturbation's chosen step.
class FBarrierSegDetailsPertRow : public FBarrierSegDetailsBaseRow {
public:
    // The point is the perturbation's end point for the closing row (position 2), else its start.
    FBarrierSegDetailsPertRow(FBarrierWrapper* wrapper, FPerturb* perturbation, int position);
    void Recalculate() override;
    OdOnDemand& GetWrapperRef() { return wrapper; }
    OdOnDemand& GetPerturbationRef() { return perturbation; }

private:
    OdOnDemand wrapper;
    OdOnDemand perturbation;
};

class FBarrierSegmentDetailsTable : public FBarrierDesignBoundTable {
public:
    static constexpr int kDialog = 13000;
    static constexpr const char* kViewName = "Barrier-Segment Descriptions";
    static OdObject* PendingDesign;
    static void SetPendingDesign(OdObject* design) { PendingDesign = design; }

    FBarrierSegmentDetailsTable(FGVSDocument& document, uiframe::TWindow* parent);
    int SetupHeader() override;
    const char* GetTableTitle() override { return "BARRIER-SEGMENT DESCRIPTIONS"; }
    const char* GetViewName() const override { return kViewName; }
    // Data end = after the rows of the barriers listed before the one of ref.
    void LocateObjectRows(const OdOnDemand& ref) override;

    // 23: with a design nothing; without, the barrier's rows at the end of the table.
    bool VnObjectAdded(ViewNotificationStruct* record) override;
    // 24: the barrier's rows removed; no empty-table line.
    bool VnObjectDeleted(ViewNotificationStruct* record) override;
    // 25: the barrier's rows made again in their place (from the design's wrapper with a design).
    bool VnObjectModified(ViewNotificationStruct* record) override;

protected:
    void AddBarrierRows(OdObject* object) override;
    bool RecalculatePerturbed(PerturbNotificationStruct& record) override;
};
