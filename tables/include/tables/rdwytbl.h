#pragma once
// The roadway input table ("Roadway Input Table", dialog 11300): one row per roadway point, the
// roadway's name, width and flow control on the row of its first point, the point's name, number
// and pavement coordinates, and the pavement type and on-structure flag of the segment starting
// at the point (not on the last point). Then the notes of roadways, then the notes of points
// ("<roadway>::<point>  <description>").
#include <tables/inputtbl.h>

#include <memory>

class FRoadwayAllSet;

class FRoadInputRow : public FSpreadRow {
public:
    // position: 0 the first point, 2 the last of two or more, 1 the others.
    FRoadInputRow(OdObject* roadway, OdObject* point, int position);
    OdOnDemand* GetObjectRef() override { return &roadway; }
    OdOnDemand* GetSecondRef() override { return &point; }
    void Write(tablestream& stream) override;
    void FormatCells(spread::TSpread& grid, int row) override;
    void GetRowObjects(OdObject*& object, OdObject*& second) override;
    int GetRowKind() const override { return 1; }

protected:
    OdOnDemand roadway;
    OdOnDemand point;
    int32_t position;
};

// The note of one roadway point, in the first cell.
class FRoadSegmentNoteRow : public FRoadInputRow {
public:
    FRoadSegmentNoteRow(OdObject* roadway, OdObject* point) : FRoadInputRow(roadway, point, 0) {}
    void Write(tablestream& stream) override;
    int GetRowKind() const override { return 3; }
};

class FRoadwayInputTable : public FGroupedInputTable {
public:
    static constexpr int kDialog = 11300;
    static constexpr const char* kViewName = "Roadway Input Table";

    FRoadwayInputTable(FGVSDocument& document, uiframe::TWindow* parent);
    ~FRoadwayInputTable() override;

    int SetupHeader() override;
    const char* GetTableType() override { return "INPUT:"; }
    const char* GetTableTitle() override { return "ROADWAYS"; }
    void AddObjectRows(FPolylineObject* object, bool recount) override;
    const char* GetViewName() const override { return kViewName; }

protected:
    OdObjectSet* Extent() override;

private:
    std::unique_ptr<FRoadwayAllSet> roadways;
};
