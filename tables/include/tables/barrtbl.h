#pragma once
// The barrier input tables:
// - "Barrier Input Table" (dialog 11400, `FBarrierInputTable`): one row per barrier point, the
//   barrier's own fields on the row of its first point ("W"/"B", heights, the costs of its type,
//   top width and run:rise of a berm), the point's coordinates and height, and the perturbation
//   settings and flags of the segment starting at the point (not on the last point); then the
//   barrier notes, then "<barrier>::<point>  <description>" rows.
// - "Barrier Noise Reduction Coefficients" (11600, `FReflectorBarrierTable`): one row per barrier
//   segment with its left and right coefficients and three "---" reflected-roadway cells.
// - "Structure Barrier Input Table" (11500, `FStructureBarrierTable`): one row per pair of a
//   barrier segment and a roadway segment it shields as a structure barrier.
#include <tables/inputtbl.h>

#include <memory>

class FBarrierAllSet;

class FBarrierInputRow : public FSpreadRow {
public:
    // position: 0 the first point, 2 the last of two or more, 1 the others.
    FBarrierInputRow(OdObject* barrier, OdObject* point, int position);
    OdOnDemand* GetObjectRef() override { return &barrier; }
    OdOnDemand* GetSecondRef() override { return &point; }
    void Write(tablestream& stream) override;
    void FormatCells(spread::TSpread& grid, int row) override;
    void GetRowObjects(OdObject*& object, OdObject*& second) override;
    int GetRowKind() const override { return 1; }

protected:
    OdOnDemand barrier;
    OdOnDemand point;
    int32_t position;
};

// "<barrier>::<point>  <description>" in the first cell.
class FBarrierSegmentNoteRow : public FBarrierInputRow {
public:
    FBarrierSegmentNoteRow(OdObject* barrier, OdObject* point) : FBarrierInputRow(barrier, point, 0) {}
    void Write(tablestream& stream) override;
    int GetRowKind() const override { return 3; }
};

// The tables of barriers: the extent, and the kind of notification they take (2, barriers).
class FBarrierTableBase : public FGroupedInputTable {
public:
    FBarrierTableBase(FGVSDocument& document, uiframe::TWindow* parent, int resId, std::vector<int> noteKinds,
                      const char* source);
    ~FBarrierTableBase() override;
    const char* GetTableType() override { return "INPUT:"; }

protected:
    OdObjectSet* Extent() override;

private:
    std::unique_ptr<FBarrierAllSet> barriers;
};

class FBarrierInputTable : public FBarrierTableBase {
public:
    static constexpr int kDialog = 11400;
    static constexpr const char* kViewName = "Barrier Input Table";
    FBarrierInputTable(FGVSDocument& document, uiframe::TWindow* parent);
    int SetupHeader() override;
    const char* GetTableTitle() override { return "BARRIERS"; }
    void AddObjectRows(FPolylineObject* object, bool recount) override;
    const char* GetViewName() const override { return kViewName; }
};

// A row of one barrier segment (the barrier, the segment's start point) and one road portion.
class FBarrierPortionRow : public FSpreadRow {
public:
    FBarrierPortionRow(OdObject* barrier, OdObject* point, OdObject* portion, int position, const char* source);
    OdOnDemand* GetObjectRef() override { return &barrier; }
    OdOnDemand* GetSecondRef() override { return &point; }
    void GetRowObjects(OdObject*& object, OdObject*& second) override;
    int GetRowKind() const override { return 1; }

protected:
    OdOnDemand barrier;
    OdOnDemand point;
    OdOnDemand portion;
    int32_t position;
    const char* source;
};

class FReflectorBarrierInputRow : public FBarrierPortionRow {
public:
    // position: 0 the barrier's first segment, 1 the others; the reflected road portion stays empty
    // in this table.
    FReflectorBarrierInputRow(OdObject* barrier, OdObject* point, OdObject* portion, int position);
    void Write(tablestream& stream) override;
    void FormatCells(spread::TSpread& grid, int row) override;
};

class FReflectorBarrierTable : public FBarrierTableBase {
public:
    static constexpr int kDialog = 11600;
    static constexpr const char* kViewName = "Barrier Noise Reduction Coefficients";
    FReflectorBarrierTable(FGVSDocument& document, uiframe::TWindow* parent);
    int SetupHeader() override;
    const char* GetTableTitle() override { return "BARRIER NOISE REDUCTION COEFFICIENTS"; }
    void AddObjectRows(FPolylineObject* object, bool recount) override;
    const char* GetViewName() const override { return kViewName; }
};

class FStructureBarrierInputRow : public FBarrierPortionRow {
public:
    // position: 0 the first row of a barrier segment, 1 the others of the same segment.
    FStructureBarrierInputRow(OdObject* barrier, OdObject* point, OdObject* portion, int position);
    void Write(tablestream& stream) override;
    void FormatCells(spread::TSpread& grid, int row) override;
};

class FStructureBarrierTable : public FBarrierTableBase {
public:
    static constexpr int kDialog = 11500;
    static constexpr const char* kViewName = "Structure Barrier Input Table";
    FStructureBarrierTable(FGVSDocument& document, uiframe::TWindow* parent);
    int SetupHeader() override;
    const char* GetTableTitle() override { return "\"STRUCTURE\" BARRIERS"; }
    void AddObjectRows(FPolylineObject* object, bool recount) override;
    const char* GetViewName() const override { return kViewName; }
};
