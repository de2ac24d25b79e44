// The input tables of objects made of points (see pointtbl.h): the shared row and table, and the
// descriptions of the terrain line, building row, contour zone and ground zone tables.
#include <tables/pointtbl.h>

#include <ui/dialogs/grndzdlg.h>
#include <ui/gvsdoc.h>

#include <nobject/dictclasses.h>

#include <odcore/odobjset.h>

// ---- the shared row and table ----

FPointTableRow::FPointTableRow(const FPointTableSpec& spec, OdObject* objectIn, OdObject* pointIn, int position)
    : spec(spec), position(position) {
    // The object reference is kept on each row, not just the first, so GetRowObjects can hand out
    // the owner from whichever point row is asked.
    SetRefFrom(object, objectIn);
    SetRefFrom(point, pointIn);
}

// Fills the stream with one grid line: the object's cells, a gap cell, then the point's cells.
// Only the row at position 0 loads the object and writes its values, so the name and settings
// appear once, beside the first point. If a needed load fails or the point is not an FPoint, the
// stream is left rewound with nothing written.
void FPointTableRow::Write(tablestream& stream) {
    stream.Rewind();
    bool failed = false;
    OdObject* loaded = nullptr;
    if (position == 0) {
        // Nothing has been loaded yet, so leaving here skips no unload.
        if (!object.IsAssigned()) return;
        loaded = LoadRef(object, spec.source, __LINE__, &failed);
    }
    // A failed object load skips the point load too, and the null carries through to the check
    // below.
    OdObject* loadedPoint = failed ? nullptr : LoadRef(point, spec.source, __LINE__, &failed);
    auto* p = dynamic_cast<FPoint*>(loadedPoint);
    if (!failed && p != nullptr && !(position == 0 && loaded == nullptr)) {
        if (position == 0) {
            spec.writeObject(stream, loaded);
        } else {
            // Later rows leave the object's cells empty but must still end each one. The count in
            // objectCells has to equal the number of cells writeObject ends, or the point columns
            // shift. In the building table 3 object cells and the gap in column 4 put the point
            // number in column 5.
            for (int c = 0; c < spec.objectCells; ++c) stream << EndCell;
        }
        stream << EndCell; // the gap
        spec.writePoint(stream, p);
        stream << EndLine;
    }
    // Both unloads run even when no line was written, so a point that failed to load does not
    // leave its object loaded. A reference that was not loaded is passed with null.
    UnloadRef(point, loadedPoint);
    UnloadRef(object, loaded);
}

void FPointTableRow::FormatCells(spread::TSpread& grid, int row) {
    SetCellsNormal(grid, -1, row);
    // A kind of 0 makes an integer cell and another value is handed to FloatCellType. The kinds in
    // the specs match the precision used by the writers, such as 1 for x and y and 2 for z, so a
    // change to one needs the same change to the other.
    for (const auto& [col, kind] : spec.cellKinds)
        grid.SSSetCellType(col, row, kind == 0 ? IntegerCellType() : FloatCellType(kind));
}

// The polyline object goes out as the first result and the point of this row as the second.
void FPointTableRow::GetRowObjects(OdObject*& objectOut, OdObject*& secondOut) {
    secondOut = HandOutRef(point, spec.source, __LINE__);
    objectOut = HandOutRef(object, spec.source, __LINE__);
}

// The spec carries all that differs between the tables: dialog, kind, source, layout, writers and
// the factory for the object set. The set is built here from the document's base, so a derived
// table needs no constructor logic of its own for it.
FPointInputTable::FPointInputTable(FGVSDocument& document, uiframe::TWindow* parent, const FPointTableSpec& spec)
    : FGroupedInputTable(document, parent, spec.dialog, spec.kind, {2}, spec.source), spec(spec),
      extent(spec.makeExtent(document.GetBase())) {}

FPointInputTable::~FPointInputTable() = default;

// Adds the rows of one object: a note row if it has a description, then one data row for each
// point that is not null. An object without a description gets no note row, and a null object
// returns before the recount.
void FPointInputTable::AddObjectRows(FPolylineObject* object, bool recount) {
    if (object == nullptr) return;
    if (recount) Recount();
    OdString notes;
    object->GetDescription(notes);
    if (notes.Len() > 0) InsertNoteRow(0, NewNoteRow(object, nullptr));
    // The position passed on decides what a row shows: Write prints the object's cells for
    // position 0 only. An object with three points gives rows 0, 1 and 2, and the last two have
    // empty object cells.
    ForEachPoint(object, [&](FPoint* point, int position) {
        if (point != nullptr) InsertDataRow(new FPointTableRow(spec, object, point, position));
    });
}

namespace {

// Gives each set class a plain function of the same signature, so a spec can hold its address
// without knowing the class.
template <class Set>
std::unique_ptr<OdObjectSet> MakeExtent(OdBase* base) {
    return std::make_unique<Set>(base);
}

// Point number, x and y (1 decimal), and with z the ground elevation (2 decimals).
void WritePointXY(tablestream& stream, FPoint* point) {
    stream << static_cast<int>(point->theNumber) << Space << EndCell;
    // The precision stays set on the stream, and the object writers may have left it at 2, so it
    // is set again before the coordinates.
    stream.SetPrecision(1);
    WriteConverted(stream, point->X()) << Space << EndCell;
    // The y cell is left open on purpose. WritePointXYZ ends it and adds z, while in the tables
    // without z the EndLine in FPointTableRow::Write follows directly.
    WriteConverted(stream, point->Y()) << Space;
}

void WritePointXYZ(tablestream& stream, FPoint* point) {
    WritePointXY(stream, point);
    stream << EndCell;
    stream.SetPrecision(2);
    WriteConverted(stream, point->Z()) << Space;
}

// Writes and ends exactly one cell. An object that is not a polyline, or null, gives an empty name
// but still ends the cell, which keeps the columns aligned.
void WriteName(tablestream& stream, OdObject* object) {
    OdString name;
    if (auto* polyline = dynamic_cast<FPolylineObject*>(object)) polyline->GetName(name);
    stream << Space;
    WriteString(stream, name) << EndCell;
}

// Indexed directly by the ground type, so the order is fixed by the stored values: 0 is Pavement,
// 4 is Lawn and 8 is Custom. Reordering the names would relabel existing zones.
const char* const kGroundTypeNames[kGroundTypeCount] = {"Pavement",  "Water",     "Hard Soil",
                                                        "Loose Soil", "Lawn",      "Field",
                                                        "Hard Snow",  "Soft Snow", "Custom"};

}  // namespace

// ---- terrain lines ----

const FPointTableSpec& FElevationLineInputTable::Spec() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for the tables and rows that use it.
    static const FPointTableSpec spec{
        11700, "Terrain Line Input Table", "TERRAIN LINES", 4, "tables/elevltbl", &MakeExtent<FElevationLineAllSet>,
        [](spread::TSpread& grid) {
            grid.SSSetMaxCols(6);
            // The array counts from 0 and the grid columns from 1, hence col - 1 below. It needs
            // one width for each column up to the maximum; the 0.4 entry is the narrow gap between
            // object and point cells.
            const double widths[] = {34, 0.4, 5, 10, 10, 10};
            for (int col = 1; col <= 6; ++col) grid.SSSetColWidth(col, widths[col - 1]);
            // Each text entry gives row, column and text: {10, 4, "X"} heads column 4, where
            // WritePointXYZ puts x after the name, the gap and the point number.
            WriteHeaderCells(grid,
                             {{1, 1, "%O"}, {1, 2, "%x"}, {1, 3, "%x"}, {1, 5, "%D"},
                              {2, 1, "%A"}, {2, 2, "%x"}, {2, 3, "%x"}, {2, 5, "%V"}, {2, 6, "%x"},
                              {4, 1, "%T"}, {4, 2, "%x"},
                              {5, 1, "%P"}, {5, 2, "%p"},
                              {6, 1, "%R"}, {6, 2, "%r"},
                              {8, 1, "Terrain Line"}, {8, 3, "Points"},
                              {9, 1, "Name"}, {9, 3, "No."}, {9, 4, "Coordinates (ground)"},
                              {10, 4, "X"}, {10, 5, "Y"}, {10, 6, "Z"},
                              {11, 4, "%uL"}, {11, 5, "%uL"}, {11, 6, "%uL"}},
                             {{8, 4, 5, 2}, {9, 5, 5, 2}, {9, 1, 3, 8}, {10, 1, 3, 8}, {11, 2, 2, 8}});
            // The header texts end in row 11 and the result is the row after them. A header with
            // more rows needs a higher result, as in the contour table.
            return 12;
        },
        1, &WriteName, &WritePointXYZ, {{3, 0}, {4, 1}, {5, 1}, {6, 2}}};
    return spec;
}

// ---- building rows ----

const FPointTableSpec& FBuildingLineInputTable::Spec() {
    // Object cells are name, average height and building percentage, so the gap is column 4 and
    // the points take columns 5 to 8.
    static const FPointTableSpec spec{
        11800, "Building Row Input Table", "BUILDING ROWS", 3, "tables/bldltbl", &MakeExtent<FBuildingAllSet>,
        [](spread::TSpread& grid) {
            grid.SSSetMaxCols(8);
            const double widths[] = {34, 9, 9, 0.4, 5, 11, 11, 11};
            for (int col = 1; col <= 8; ++col) grid.SSSetColWidth(col, widths[col - 1]);
            WriteHeaderCells(grid,
                             {{1, 1, "%O"}, {1, 2, "%x"}, {1, 3, "%x"}, {1, 7, "%D"},
                              {2, 1, "%A"}, {2, 2, "%x"}, {2, 3, "%x"}, {2, 7, "%V"},
                              {4, 1, "%T"}, {4, 2, "%x"},
                              {5, 1, "%P"}, {5, 2, "%p"}, {5, 7, "%x"},
                              {6, 1, "%R"}, {6, 2, "%r"}, {6, 6, "%x"}, {6, 7, "%x"},
                              {8, 1, "Building Row"}, {8, 5, "Points"},
                              {9, 1, "Name"}, {9, 2, "Average"}, {9, 3, "Building"}, {9, 5, "No."},
                              {9, 6, "Coordinates (ground)"},
                              {10, 2, "Height"}, {10, 3, "Percent"}, {10, 6, "X"}, {10, 7, "Y"}, {10, 8, "Z"},
                              {11, 2, "%uL"}, {11, 3, "%%"}, {11, 6, "%uL"}, {11, 7, "%uL"}, {11, 8, "%uL"}},
                             {{8, 1, 2, 2}, {8, 6, 7, 2}, {8, 4, 4, 8},
                              {9, 1, 5, 8}, {9, 7, 7, 2},
                              {10, 1, 1, 8}, {10, 4, 5, 8},
                              {11, 4, 4, 8}});
            return 12;
        },
        3,
        [](tablestream& stream, OdObject* object) {
            auto* building = dynamic_cast<FBuilding*>(object);
            WriteName(stream, object);
            if (building == nullptr) {
                // WriteName has already ended the first cell; these two stand in for height and
                // percentage, to keep the total at the 3 the spec declares.
                stream << EndCell << EndCell;
                return;
            }
            stream.SetPrecision(2);
            WriteConverted(stream, building->theAverageHeight) << Space << EndCell;
            // A percentage has no length unit, so it bypasses WriteConverted and goes out as a
            // whole number.
            stream << static_cast<int>(building->theBuildingPercentage) << Space << EndCell;
        },
        &WritePointXYZ, {{2, 2}, {8, 2}, {3, 0}, {5, 0}, {6, 1}, {7, 1}}};
    return spec;
}

// ---- tree zones ----

const FPointTableSpec& FTreeZoneInputTable::Spec() {
    static const FPointTableSpec spec{
        12000, "Tree Zone Input Table", "TREE ZONES", 6, "tables/treztbl", &MakeExtent<FTreeZoneAllSet>,
        [](spread::TSpread& grid) {
            grid.SSSetMaxCols(7);
            const double widths[] = {32, 9, 0.4, 5, 10, 10, 10};
            for (int col = 1; col <= 7; ++col) grid.SSSetColWidth(col, widths[col - 1]);
            WriteHeaderCells(grid,
                             {{1, 1, "%O"}, {1, 2, "%x"}, {1, 3, "%x"}, {1, 6, "%D"},
                              {2, 1, "%A"}, {2, 2, "%x"}, {2, 3, "%x"}, {2, 6, "%V"},
                              {4, 1, "%T"}, {4, 2, "%x"},
                              {5, 1, "%P"}, {5, 2, "%p"},
                              {6, 1, "%R"}, {6, 2, "%r"}, {6, 7, "%x"},
                              {8, 1, "Tree Zone"}, {8, 4, "Points"},
                              {9, 1, "Name"}, {9, 2, "Average"}, {9, 4, "No."}, {9, 5, "Coordinates (ground)"},
                              {10, 2, "Height"}, {10, 5, "X"}, {10, 6, "Y"}, {10, 7, "Z"},
                              {11, 2, "%uL"}, {11, 5, "%uL"}, {11, 6, "%uL"}, {11, 7, "%uL"}},
                             {{8, 1, 1, 2}, {8, 5, 6, 2}, {8, 3, 3, 8},
                              {9, 1, 4, 8}, {9, 6, 6, 2},
                              {10, 1, 1, 8}, {10, 3, 4, 8},
                              {11, 3, 3, 8}, {12, 3, 3, 8}});
            return 12;
        },
        2,
        [](tablestream& stream, OdObject* object) {
            WriteName(stream, object);
            auto* zone = dynamic_cast<FTreeZone*>(object);
            if (zone != nullptr) {
                stream.SetPrecision(2);
                WriteConverted(stream, zone->theAverageHeight) << Space;
            }
            // Ended outside the check, so an object that is not a tree zone gives an empty height
            // cell and the row still has its 2 object cells.
            stream << EndCell;
        },
        &WritePointXYZ, {{5, 1}, {6, 1}, {2, 2}, {7, 2}, {4, 0}}};
    return spec;
}

// ---- contour zones ----

const FPointTableSpec& FContourZoneInputTable::Spec() {
    // This layout has four object cells, a gap in column 5 and points without z, which makes 4 + 1
    // + 3 = 8 columns.
    static const FPointTableSpec spec{
        12100, "Contour Zone Input Table", "CONTOUR ZONES", 7, "tables/cntrtbl", &MakeExtent<FContourZoneAllSet>,
        [](spread::TSpread& grid) {
            grid.SSSetMaxCols(8);
            const double widths[] = {31, 9, 9, 9, 0.4, 5, 11, 11};
            for (int col = 1; col <= 8; ++col) grid.SSSetColWidth(col, widths[col - 1]);
            WriteHeaderCells(grid,
                             {{1, 1, "%O"}, {1, 2, "%x"}, {1, 3, "%x"}, {1, 6, "%D"},
                              {2, 1, "%A"}, {2, 2, "%x"}, {2, 3, "%x"}, {2, 6, "%V"},
                              {4, 1, "%T"}, {4, 2, "%x"}, {4, 4, "%x"}, {4, 5, "%x"}, {4, 6, "%x"}, {4, 8, "%x"},
                              {4, 7, "%x"},
                              {5, 1, "%P"}, {5, 2, "%p"}, {5, 8, "%x"},
                              {6, 1, "%R"}, {6, 2, "%r"}, {6, 8, "%x"},
                              {8, 1, "Contour Zone"}, {8, 6, "Points"},
                              {9, 1, "Name"}, {9, 2, "Grid"}, {9, 3, "Minimum"}, {9, 4, "Contour"}, {9, 6, "No."},
                              {9, 7, "Coordinates"},
                              {10, 2, "Height"}, {10, 3, "Grid"}, {10, 4, "Tolerance"}, {10, 7, "X"}, {10, 8, "Y"},
                              {11, 3, "Spacing"},
                              {12, 2, "%uL"}, {12, 3, "%uL"}, {12, 4, "dB"}, {12, 7, "%uL"}, {12, 8, "%uL"}},
                             {{6, 5, 5, 8},
                              {8, 1, 3, 2}, {8, 7, 7, 2}, {8, 5, 5, 8},
                              {9, 1, 6, 8}, {10, 1, 8, 8}, {11, 5, 5, 8}, {12, 5, 5, 8}});
            // One more than in the other tables, because "Spacing" takes row 11 and pushes the
            // units down to row 12.
            return 13;
        },
        4,
        [](tablestream& stream, OdObject* object) {
            auto* zone = dynamic_cast<FContourZone*>(object);
            WriteName(stream, object);
            if (zone == nullptr) {
                stream << EndCell << EndCell << EndCell;
                return;
            }
            stream.SetPrecision(2);
            WriteConverted(stream, zone->theGridHeight) << Space << EndCell;
            WriteConverted(stream, zone->theMinimumGridSpacing) << Space << EndCell;
            // The tolerance is headed in dB, not in a length unit, so it is written without
            // conversion.
            stream << static_cast<int>(zone->theContourTolerance) << Space << EndCell;
        },
        &WritePointXY, {{2, 2}, {3, 2}, {4, 0}, {6, 0}, {7, 1}, {8, 1}}};
    return spec;
}

// ---- ground zones ----

const char* GroundTypeTableName(int32_t type) {
    // Both ends of the range are checked before indexing, so -1 or kGroundTypeCount gives
    // "<unknown>" instead of reading outside the array.
    return type >= 0 && type < kGroundTypeCount ? kGroundTypeNames[type] : "<unknown>";
}

tablestream& WriteGroundTypeName(tablestream& stream, int32_t type) { return stream << GroundTypeTableName(type); }

const FPointTableSpec& FGroundZoneInputTable::Spec() {
    static const FPointTableSpec spec{
        11900, "Ground Zone Input Table", "GROUND ZONES", 5, "tables/gndztbl", &MakeExtent<FGroundZoneAllSet>,
        [](spread::TSpread& grid) {
            grid.SSSetMaxCols(7);
            const double widths[] = {32, 10, 10, 0.4, 5, 10, 10};
            for (int col = 1; col <= 7; ++col) grid.SSSetColWidth(col, widths[col - 1]);
            WriteHeaderCells(grid,
                             {{1, 1, "%O"}, {1, 2, "%x"}, {1, 3, "%x"}, {1, 6, "%D"},
                              {2, 1, "%A"}, {2, 2, "%x"}, {2, 3, "%x"}, {2, 6, "%V"},
                              {4, 1, "%T"}, {4, 2, "%x"},
                              {5, 1, "%P"}, {5, 2, "%p"},
                              {6, 1, "%R"}, {6, 2, "%r"}, {6, 7, "%x"},
                              {8, 1, "Ground Zone"}, {8, 5, "Points"},
                              {9, 1, "Name"}, {9, 2, "Type"}, {9, 3, "Flow"}, {9, 5, "No."}, {9, 6, "Coordinates"},
                              {10, 3, "Resistivity"}, {10, 6, "X"}, {10, 7, "Y"},
                              {11, 3, "cgs rayls"}, {11, 6, "%uL"}, {11, 7, "%uL"}},
                             {{8, 1, 2, 2}, {8, 6, 6, 2}, {8, 4, 4, 8},
                              {9, 6, 6, 2}, {9, 1, 5, 8},
                              {10, 4, 5, 8}, {10, 1, 2, 8},
                              {11, 4, 4, 8}});
            return 12;
        },
        3,
        [](tablestream& stream, OdObject* object) {
            auto* zone = dynamic_cast<FGroundZone*>(object);
            WriteName(stream, object);
            if (zone == nullptr) {
                // Empty type and resistivity cells, which with the name make up the 3 object
                // cells.
                stream << EndCell << EndCell;
                return;
            }
            stream << Space;
            WriteGroundTypeName(stream, zone->theGroundType) << EndCell;
            // The zone's stored value, whatever its ground type.
            stream << static_cast<int>(zone->theFlowResistivity) << Space << EndCell;
        },
        &WritePointXY, {{3, 0}, {5, 0}, {6, 1}, {7, 1}}};
    return spec;
}

// Writes the default ground type as a line in the same columns as the zones, though it has no
// object or points behind it.
void FDefaultGroundZoneRow::Write(tablestream& stream) {
    stream.Rewind();
    stream << Space << "Default Ground Zone" << EndCell;
    stream << Space;
    WriteGroundTypeName(stream, groundType) << EndCell;
    // A ground type outside the table has no resistivity: the cell stays empty.
    if (groundType >= 0 && groundType < kGroundTypeCount)
        stream << static_cast<int>(GroundTypeFlowResistivity[groundType]) << Space;
    // The first EndCell closes the resistivity cell, the next three close the gap, number and x,
    // and EndLine closes y. That makes 7 cells, the table's column count.
    stream << EndCell << EndCell << EndCell << EndCell << EndLine;
}

// These columns and kinds repeat the cellKinds of the ground zone spec, so the two must be changed
// together.
void FDefaultGroundZoneRow::FormatCells(spread::TSpread& grid, int row) {
    SetCellsNormal(grid, -1, row);
    for (int col : {3, 5}) grid.SSSetCellType(col, row, IntegerCellType());
    for (int col : {6, 7}) grid.SSSetCellType(col, row, FloatCellType(1));
}

// Puts the default ground row ahead of the zones. Without a run document or its preferences no
// such row is added, so other methods have to cope with its absence.
void FGroundZoneInputTable::BeforeObjects() {
    FGVSDocument* run = GetRunDocument();
    FPreferences* preferences = run != nullptr ? run->GetRunPreferences() : nullptr;
    if (preferences == nullptr) return;
    InsertDataRow(new FDefaultGroundZoneRow(preferences->theDefaultGroundType));
    // Balances the preferences obtained from GetRunPreferences; the ground type has been read by
    // then.
    preferences->Forget();
}

// Steps over the default ground row if it stands at the index: with that row at 1 the result is 2,
// otherwise the index comes back unchanged.
int FGroundZoneInputTable::FirstObjectRow(int index) {
    return dynamic_cast<FDefaultGroundZoneRow*>(rows[index]) != nullptr ? index + 1 : index;
}

// Brings the default ground row up to date after a change of preferences, then passes the notice
// to the base class in every case.
bool FGroundZoneInputTable::VnPreferencesChanged(void* record) {
    for (int i = 1; i < rows.GetItemsInContainer(); ++i) {
        if (rows[i]->GetRowKind() != 1) continue;
        auto* row = dynamic_cast<FDefaultGroundZoneRow*>(rows[i]);
        // The default row is inserted before the zones, so if the first row of kind 1 is something
        // else there is none to update and the search can stop.
        if (row == nullptr) break;
        FGVSDocument* run = GetRunDocument();
        if (FPreferences* preferences = run != nullptr ? run->GetRunPreferences() : nullptr) {
            if (preferences->theDefaultGroundType != row->GetGroundType()) {
                row->SetGroundType(preferences->theDefaultGroundType);
                // A row that is not loaded only has its type stored. One that is loaded is also
                // redrawn, at i + 1 because grid rows are numbered one higher than the
                // container's.
                if (row->IsLoaded()) {
                    spreadstream stream(GetUnits());
                    row->Display(*grid, i + 1, stream);
                }
            }
            preferences->Forget();
        }
        break;
    }
    return FTableView::VnPreferencesChanged(record);
}
