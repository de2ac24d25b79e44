#pragma once
// What the input tables share: the extent of one kind of object and the row groups below the
// header block. The data rows (kind 1) come first, then one group per note kind the table has
// (kind 2 the notes of objects, kind 3 the notes of points). Each group has a cursor: data rows
// are inserted at the data end, a note row at the end of its own group. A new object's rows go to
// the end of every group (recount), a changed object's rows back to where they were (locate).
#include <tables/gentbl.h>

#include <initializer_list>
#include <memory>
#include <vector>

class OdObjectSet;
class FPolylineObject;
class FPoint;

class FGroupedInputTable : public FTableView {
public:
    // noteKinds: the kinds of the note groups in their order (none, {2} or {2, 3}); kind: the
    // object kind index the table shows; source: the module name errors are reported under.
    FGroupedInputTable(FGVSDocument& document, uiframe::TWindow* parent, int resId, int kind,
                       std::vector<int> noteKinds, const char* source);
    ~FGroupedInputTable() override;

    int GetRowCount() override;
    // True for a record of the table's kind.
    bool AcceptsObject(ViewNotificationStruct* record) override;
    // Data end = the row count, note groups empty, then AddObjectRows (false) for every object of
    // the extent in extent order.
    void FillFromDatabase() override;
    void LocateObjectRows(const OdOnDemand& ref) override;

    int GetDataEnd() const { return dataEnd; }

protected:
    // The extent the table walks (made by the concrete table on the document's database).
    virtual OdObjectSet* Extent() = 0;
    // Called by FillFromDatabase before the objects (the ground zones' default row).
    virtual void BeforeObjects() {}
    // Where the rows of the extent's objects begin, given the first data row's index (the ground
    // zones' default row stands before them).
    virtual int FirstObjectRow(int index) { return index; }
    // Sets the cursors from the rows in the list.
    void Recount();
    // Inserts a data row at the data end.
    void InsertDataRow(FSpreadRow* row);
    // Inserts a note row at the end of group (0 the first note kind).
    void InsertNoteRow(int group, FSpreadRow* row);
    // Calls each (point, position) for the points of object in set order: position 0 for the first,
    // 2 for the last of two or more, 1 otherwise. Statuses other than 0 and -2005 are reported.
    template <class Each>
    void ForEachPoint(FPolylineObject* object, Each each);
    void Report(int status, int line) const;

    const char* source;
    int kind;
    int32_t dataEnd = 0;
    std::vector<int> noteKinds;
    std::vector<int32_t> noteCounts;
};

#include <nobject/dictclasses.h>

// Cell kinds the input tables share: integers in -100,000,000 .. 100,000,000, floats with 8
// integer places and 1 or 2 decimals with digit grouping, static text.
const spread::SS_CELLTYPE& IntegerCellType();
const spread::SS_CELLTYPE& FloatCellType(int decimals);
const spread::SS_CELLTYPE& StaticCellType();
// Writes the header cells (row, column, text) with SSSetData, then the borders (row, columns,
// type; style 6, the grid's colour).
struct FHeaderCell {
    int row, col;
    const char* text;
};
struct FHeaderBorder {
    int row, col1, col2, type;
};
void WriteHeaderCells(spread::TSpread& grid, std::initializer_list<FHeaderCell> cells,
                      std::initializer_list<FHeaderBorder> borders);
void WriteHeaderCells(spread::TSpread& grid, const std::vector<FHeaderCell>& cells,
                      const std::vector<FHeaderBorder>& borders);


template <class Each>
void FGroupedInputTable::ForEachPoint(FPolylineObject* object, Each each) {
    FPointOnDemandLSet* set = object != nullptr ? object->GetPointSet() : nullptr;
    if (set == nullptr) return;
    const long count = static_cast<long>(set->GetNum());
    int status = set->Seek(0, OdSTART);
    while (status == 0) {
        const long index = set->GetCurrentPos();
        OdObject* loaded = nullptr;
        status = set->Get(loaded, 0, OdCURRENT);
        if (status != 0) break;
        const int position = index == 0 ? 0 : index == count - 1 ? 2 : 1;
        each(dynamic_cast<FPoint*>(loaded), position);
        set->Unget(loaded);
        status = set->Seek(1, OdCURRENT);
    }
    if (status != 0 && status != -2005) Report(status, __LINE__);
}
