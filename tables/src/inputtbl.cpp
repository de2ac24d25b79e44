// The row groups of the input tables (see inputtbl.h).
#include <tables/inputtbl.h>

#include <odcore/odobjset.h>

#include <numeric>
#include <utility>

FGroupedInputTable::FGroupedInputTable(FGVSDocument& document, uiframe::TWindow* parent, int resId, int kind,
                                       std::vector<int> noteKinds, const char* source)
    : FTableView(document, parent, resId), source(source), kind(kind), noteKinds(std::move(noteKinds)) {
    // The parameter noteKinds has been moved from by now and hides the member of the same name, so
    // the size must come from this->noteKinds.
    noteCounts.assign(this->noteKinds.size(), 0);
}

FGroupedInputTable::~FGroupedInputTable() = default;

void FGroupedInputTable::Report(int status, int line) const { ReportTableError(status, source, line); }

int FGroupedInputTable::GetRowCount() {
    // dataEnd is the index after the last data row, so it already includes the header rows in
    // front of them.
    return dataEnd + std::accumulate(noteCounts.begin(), noteCounts.end(), 0);
}

bool FGroupedInputTable::AcceptsObject(ViewNotificationStruct* record) {
    return record != nullptr && record->kind == kind;
}

void FGroupedInputTable::InsertDataRow(FSpreadRow* row) {
    // The note groups start at dataEnd, so raising it moves their computed positions along with
    // the rows that AddAt pushed back.
    rows.AddAt(row, dataEnd);
    ++dataEnd;
}

void FGroupedInputTable::InsertNoteRow(int group, FSpreadRow* row) {
    int at = dataEnd;
    // Adds the sizes of the groups up to and including this one, which gives the end of the group.
    // With dataEnd 20 and counts {2, 3}, a row for group 0 goes to 22 and one for group 1 to 25.
    for (int g = 0; g <= group; ++g) at += noteCounts[static_cast<size_t>(g)];
    rows.AddAt(row, at);
    ++noteCounts[static_cast<size_t>(group)];
}

void FGroupedInputTable::FillFromDatabase() {
    // New rows go behind whatever the list holds: nothing during set-up, the header rows during a
    // rebuild. Header rows inserted later make dataEnd stale, which is why later additions ask for
    // Recount.
    dataEnd = rows.GetItemsInContainer();
    noteCounts.assign(noteKinds.size(), 0);
    BeforeObjects();
    OdObjectSet* extent = Extent();
    if (extent == nullptr) return;
    int status = extent->Seek(0, OdSTART);
    while (status == 0) {
        OdObject* object = nullptr;
        status = extent->Get(object, 0, OdCURRENT);
        if (status != 0) break;
        AddObjectRows(dynamic_cast<FPolylineObject*>(object), false);
        extent->Unget(object);
        status = extent->Seek(1, OdCURRENT);
    }
    // Status -2005 ends the walk without a report; other failures are reported, and rows added
    // before them stay.
    if (status != 0 && status != -2005) Report(status, __LINE__);
}

// Relies on the order of the list: kind 0, then kind 1, then one run for each entry of noteKinds
// in the same order. A row out of that order would end the count of its group early.
void FGroupedInputTable::Recount() {
    const int size = rows.GetItemsInContainer();
    int i = 0;
    while (i < size && rows[i]->GetRowKind() == 0) ++i;
    while (i < size && rows[i]->GetRowKind() == 1) ++i;
    dataEnd = i;
    for (size_t g = 0; g < noteKinds.size(); ++g) {
        int start = i;
        while (i < size && rows[i]->GetRowKind() == noteKinds[g]) ++i;
        noteCounts[g] = i - start;
    }
}

void FGroupedInputTable::LocateObjectRows(const OdOnDemand& ref) {
    const int size = rows.GetItemsInContainer();
    // Where each group starts now.
    std::vector<int> starts(noteKinds.size() + 1);
    int i = 0;
    while (i < size && rows[i]->GetRowKind() == 0) ++i;
    i = FirstObjectRow(i);
    starts[0] = i;
    while (i < size && rows[i]->GetRowKind() == 1) ++i;
    for (size_t g = 0; g < noteKinds.size(); ++g) {
        starts[g + 1] = i;
        while (i < size && rows[i]->GetRowKind() == noteKinds[g]) ++i;
    }
    std::vector<int> groupKinds{1};
    groupKinds.insert(groupKinds.end(), noteKinds.begin(), noteKinds.end());
    // Advances each group's start over the rows of the objects that stand before ref's object.
    OdObjectSet* extent = Extent();
    if (extent != nullptr) {
        int status = extent->Seek(0, OdSTART);
        while (status == 0) {
            OdOnDemand current;
            status = extent->Get(current, 0, OdCURRENT);
            if (status != 0) break;
            const bool found = current == ref;
            if (!found) {
                for (size_t g = 0; g < groupKinds.size(); ++g) {
                    int& at = starts[g];
                    // Rows stand in the order of the set, so each start moves over the rows of one
                    // object at a time. An object without a note leaves that group's start where
                    // it is.
                    while (at < size && rows[at]->GetRowKind() == groupKinds[g]) {
                        OdOnDemand* own = rows[at]->GetObjectRef();
                        if (own == nullptr || !own->IsAssigned() || !(*own == current)) break;
                        ++at;
                    }
                }
            }
            extent->Unget(current);
            if (found) break;
            status = extent->Seek(1, OdCURRENT);
        }
        if (status != 0 && status != -2005) Report(status, __LINE__);
    }
    // Every group's insert position is its located start.
    dataEnd = starts[0];
    // The counts now hold distances between insert positions, not group sizes. With starts {16,
    // 22, 25}, dataEnd is 16 and the counts are {6, 3}, so InsertNoteRow puts a row at 22 or 25.
    // Each data row inserted first moves both on by one. Recount or FillFromDatabase restores real
    // sizes.
    for (size_t g = 0; g < noteKinds.size(); ++g) noteCounts[g] = starts[g + 1] - starts[g];
}

// ---- cells and headers ----

const spread::SS_CELLTYPE& IntegerCellType() {
    // Built on first use and shared afterwards, so callers must not expect a copy of their own.
    static const spread::SS_CELLTYPE type = [] {
        spread::SS_CELLTYPE t;
        spread::SSSetTypeIntegerExt(t, 2, -100000000, 100000000, false, 0);
        return t;
    }();
    return type;
}

const spread::SS_CELLTYPE& FloatCellType(int decimals) {
    static const spread::SS_CELLTYPE one = [] {
        spread::SS_CELLTYPE t;
        spread::SSSetTypeFloat(t, 0x2002, 8, 1, -100000000.0, 100000000.0);
        return t;
    }();
    static const spread::SS_CELLTYPE two = [] {
        spread::SS_CELLTYPE t;
        spread::SSSetTypeFloat(t, 0x2002, 8, 2, -100000000.0, 100000000.0);
        return t;
    }();
    // Two cell types exist: 2 or more decimals give the two-decimal type, and 0 or 1 gives the
    // one-decimal type.
    return decimals >= 2 ? two : one;
}

const spread::SS_CELLTYPE& StaticCellType() {
    static const spread::SS_CELLTYPE type = [] {
        spread::SS_CELLTYPE t;
        spread::SSSetTypeStaticText(t, 4);
        return t;
    }();
    return type;
}

void WriteHeaderCells(spread::TSpread& grid, std::initializer_list<FHeaderCell> cells,
                      std::initializer_list<FHeaderBorder> borders) {
    // Named vectors in the call select the overload below; passing the lists on as they are would
    // call this one again.
    WriteHeaderCells(grid, std::vector<FHeaderCell>(cells), std::vector<FHeaderBorder>(borders));
}

void WriteHeaderCells(spread::TSpread& grid, const std::vector<FHeaderCell>& cells,
                      const std::vector<FHeaderBorder>& borders) {
    for (const FHeaderCell& cell : cells) grid.SSSetData(cell.col, cell.row, cell.text);
    for (const FHeaderBorder& border : borders)
        grid.SSSetBorderRange(border.col1, border.row, border.col2, border.row, border.type, 6, 0xffffffffu);
}
