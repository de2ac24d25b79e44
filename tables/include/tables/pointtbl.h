#pragma once
// The input tables of objects made of points (terrain lines, ground zones, building rows, contour
// zones): one row per point, the object's own columns on the row of its first point, a narrow gap
// column, then the point's columns; the notes of objects with a description after all data rows.
// What differs between them is a description (FPointTableSpec): the header, the object's cells,
// the point's cells and the cell kinds.
#include <tables/inputtbl.h>

#include <memory>
#include <utility>
#include <vector>

class OdBase;

struct FPointTableSpec {
    int dialog;
    const char* viewName;
    const char* tableTitle;
    int kind;          // the object kind index of the notifications
    const char* source; // "tables/<module>"
    // The extent of the objects on the run's database.
    std::unique_ptr<OdObjectSet> (*makeExtent)(OdBase* base);
    // Writes the header cells; → the header size.
    int (*setupHeader)(spread::TSpread& grid);
    // The object's cells (each ended), written on the row of its first point.
    int objectCells;
    void (*writeObject)(tablestream& stream, OdObject* object);
    // The point's cells, the last without its cell end.
    void (*writePoint)(tablestream& stream, FPoint* point);
    // Cell kinds by column: (column, 0 integer / 1 float 1 decimal / 2 float 2 decimals).
    std::vector<std::pair<int, int>> cellKinds;
};

class FPointTableRow : public FSpreadRow {
public:
    FPointTableRow(const FPointTableSpec& spec, OdObject* object, OdObject* point, int position);
    OdOnDemand* GetObjectRef() override { return &object; }
    OdOnDemand* GetSecondRef() override { return &point; }
    void Write(tablestream& stream) override;
    void FormatCells(spread::TSpread& grid, int row) override;
    void GetRowObjects(OdObject*& objectOut, OdObject*& secondOut) override;
    int GetRowKind() const override { return 1; }

private:
    const FPointTableSpec& spec;
    OdOnDemand object;
    OdOnDemand point;
    int32_t position;
};

class FPointInputTable : public FGroupedInputTable {
public:
    FPointInputTable(FGVSDocument& document, uiframe::TWindow* parent, const FPointTableSpec& spec);
    ~FPointInputTable() override;

    int SetupHeader() override { return spec.setupHeader(*grid); }
    const char* GetTableType() override { return "INPUT:"; }
    const char* GetTableTitle() override { return spec.tableTitle; }
    void AddObjectRows(FPolylineObject* object, bool recount) override;
    const char* GetViewName() const override { return spec.viewName; }

protected:
    OdObjectSet* Extent() override { return extent.get(); }
    const FPointTableSpec& spec;

private:
    std::unique_ptr<OdObjectSet> extent;
};

// The tables.
class FElevationLineInputTable : public FPointInputTable {
public:
    static const FPointTableSpec& Spec();
    FElevationLineInputTable(FGVSDocument& document, uiframe::TWindow* parent)
        : FPointInputTable(document, parent, Spec()) {}
};
class FBuildingLineInputTable : public FPointInputTable {
public:
    static const FPointTableSpec& Spec();
    FBuildingLineInputTable(FGVSDocument& document, uiframe::TWindow* parent)
        : FPointInputTable(document, parent, Spec()) {}
};
// Tree zones ("Tree Zone Input Table", dialog 12000): name and average height (2 decimals) on the
// first point's row, then point number, x, y (1 decimal) and z (2 decimals).
class FTreeZoneInputTable : public FPointInputTable {
public:
    static const FPointTableSpec& Spec();
    FTreeZoneInputTable(FGVSDocument& document, uiframe::TWindow* parent)
        : FPointInputTable(document, parent, Spec()) {}
};
class FContourZoneInputTable : public FPointInputTable {
public:
    static const FPointTableSpec& Spec();
    FContourZoneInputTable(FGVSDocument& document, uiframe::TWindow* parent)
        : FPointInputTable(document, parent, Spec()) {}
};

// Ground types 0 to 8: the names the table shows ("<unknown>" outside) and their flow
// resistivities (cgs rayls).
const char* GroundTypeTableName(int32_t type);
// The name written as a text value (quoted in the export).
tablestream& WriteGroundTypeName(tablestream& stream, int32_t type);

// The run's default ground zone: its ground type's name and flow resistivity; no object.
class FDefaultGroundZoneRow : public FSpreadRow {
public:
    explicit FDefaultGroundZoneRow(int32_t groundType) : groundType(groundType) {}
    void Write(tablestream& stream) override;
    void FormatCells(spread::TSpread& grid, int row) override;
    int GetRowKind() const override { return 1; }
    int32_t GetGroundType() const { return groundType; }
    void SetGroundType(int32_t type) { groundType = type; }

private:
    int32_t groundType;
};

class FGroundZoneInputTable : public FPointInputTable {
public:
    static const FPointTableSpec& Spec();
    FGroundZoneInputTable(FGVSDocument& document, uiframe::TWindow* parent)
        : FPointInputTable(document, parent, Spec()) {}
    // The default ground zone row follows the run's default ground type, then the header.
    bool VnPreferencesChanged(void* record) override;

protected:
    // The default ground zone row first (when the run has preferences).
    void BeforeObjects() override;
    int FirstObjectRow(int index) override;
};
