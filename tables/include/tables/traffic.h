#pragma once
// The traffic input tables: one row per roadway point, the roadway's name on the row of its first
// point, the point's name and number, and for every point but the last the traffic of the segment
// that starts there, in the traffic measure the run uses. Four measures (LAeq1h volumes, LAeq1h
// percentages, Ldn, Lden), each with a table of the five built-in vehicle types and one of the
// four user-defined vehicles:
//
//   measure  code  title                              total cell         vehicle group          columns
//   LEQ       0    "TRAFFIC FOR LAeq1h Volumes"       none               volume, speed          14
//   LEQP      1    "TRAFFIC FOR LAeq1h Percentages"   total hourly vol.  percentage, speed      15
//   LDN       2    "TRAFFIC FOR Ldn"                  Ldn daily traffic  day %, night %, speed  20
//   CNEL      3    "TRAFFIC FOR Lden"                 Lden daily traffic day %, eve. %, night %, speed 25
//
// Vehicle kinds: built-in tables show kinds 0..4 in groups 0..4 (header digits '1'..'5'),
// user-defined tables kinds 5..8 in groups 0..3 (digits '1'..'4'); the fifth group of a
// user-defined table has no kind ("<unknown>") and stays empty. Of two flows of one kind in a
// traffic definition the first in set order shows.
//
// A table follows its run: roadway notifications 21/23/24/25, 47 (a traffic definition applied:
// every rendered row whose segment uses that definition is shown again), 50 (the run's measure
// changed away from the table's: the table closes itself; else the header is expanded again), 51
// (units: speeds in km/h when metric), and the revert of the run (rebuilt).
#include <tables/inputtbl.h>
#include <tables/rdwytbl.h>

#include <map>
#include <memory>
#include <tuple>

class FRoadPoint;
class FRoadway;
class FRoadwayAllSet;
class FTrafficChoice;
class FVehicleFlowStruct;
struct TrafficChoiceNotificationStruct;

// ---- the vehicle sets ----
struct FPredefinedVehicleInterface {
    // '1'..'5' -> kinds 0..4; any other character 9.
    static int VehicleKindOfDigit(char digit);
    // Kinds 0..4 -> groups 0..4; anything else -1.
    static int VehicleIndexOfKind(int kind);
};
struct FUserDefinedVehicleInterface {
    // '1'..'4' -> kinds 5..8; any other character (including '5') 9.
    static int VehicleKindOfDigit(char digit);
    // Kinds 5..8 -> groups 0..3; anything else -1.
    static int VehicleIndexOfKind(int kind);
};

// ---- the values of one vehicle group while a row is written ----
class BaseVehicleInfo {
public:
    virtual ~BaseVehicleInfo() = default;
    // Takes the group's values from a flow record and marks it valid.
    virtual void Set(const FVehicleFlowStruct& flow) = 0;
    // The group's cells: its values (each followed by a blank in the grid, then the cell end), or
    // as many empty cells when empty.
    virtual void WriteCells(tablestream& stream) const = 0;
    void Reset() { valid = false; }
    bool IsEmpty() const { return !valid; }
    void SetValid() { valid = true; }

private:
    bool valid = false;
};

class LEQVehicleInfo : public BaseVehicleInfo {
public:
    void Set(const FVehicleFlowStruct& flow) override;
    void WriteCells(tablestream& stream) const override;
    int32_t volume = 0;
    Float32KilometersMilesPerHour speed; // mph as stored
};
class LEQPVehicleInfo : public BaseVehicleInfo {
public:
    void Set(const FVehicleFlowStruct& flow) override;
    void WriteCells(tablestream& stream) const override;
    int16_t percent = 0;
    Float32KilometersMilesPerHour speed;
};
class LDNVehicleInfo : public BaseVehicleInfo {
public:
    void Set(const FVehicleFlowStruct& flow) override;
    void WriteCells(tablestream& stream) const override;
    int16_t dayPercent = 0, nightPercent = 0;
    Float32KilometersMilesPerHour speed;
};
class CNELVehicleInfo : public BaseVehicleInfo {
public:
    void Set(const FVehicleFlowStruct& flow) override;
    void WriteCells(tablestream& stream) const override;
    int16_t dayPercent = 0, eveningPercent = 0, nightPercent = 0;
    Float32KilometersMilesPerHour speed;
};

// Fills infos[0..4] from the traffic definition traffic refers to: the first flow of each kind
// that indexOfKind (kind -> group 0..4, or -1) shows; with total, gives back the definition's member
// total. An unset reference leaves every group empty. → 0, or the status of a failed load or walk
// (reported under source).
template <class Info, class IndexOfKind>
int CollectVehicleInfo(OdOnDemand& traffic, Info (&infos)[5], IndexOfKind indexOfKind,
                       int32_t FTrafficChoice::*total, int32_t* totalOut, const char* source);

// What one traffic definition gives a row: its five groups and its member total.
template <class Info>
struct FTrafficValues {
    Info infos[5];
    int32_t total = 0;
};

// The values of the traffic definitions read while a block of rows is rendered. The segments of a
// roadway mostly share one definition, and without the memo every row of a page would load it and
// its flows again. Values are kept only while a batch is open (Begin .. End, nested batches count)
// and all go when the outermost batch ends, so a later render reads the run afresh and an edit
// shows at once; the table also empties the memo on every notification it receives.
class FTrafficValueMemo {
public:
    FTrafficValueMemo() = default;
    FTrafficValueMemo(const FTrafficValueMemo&) = delete;
    FTrafficValueMemo& operator=(const FTrafficValueMemo&) = delete;

    void Begin() { ++depth; }
    void End() {
        if (depth > 0 && --depth == 0) entries.clear();
    }
    void Clear() { entries.clear(); }
    bool IsOpen() const { return depth > 0; }

    // The values kept for the definition traffic refers to, null when none are (or they were kept
    // for another kind of group).
    template <class Info>
    const FTrafficValues<Info>* Find(const OdOnDemand& traffic) const {
        auto found = entries.find(KeyOf(traffic));
        if (found == entries.end()) return nullptr;
        auto* typed = dynamic_cast<const Entry<Info>*>(found->second.get());
        return typed != nullptr ? &typed->values : nullptr;
    }
    // Keeps values for the definition traffic refers to while a batch is open; nothing otherwise.
    template <class Info>
    void Keep(const OdOnDemand& traffic, const FTrafficValues<Info>& values) {
        if (!IsOpen()) return;
        auto entry = std::make_unique<Entry<Info>>();
        entry->values = values;
        entries[KeyOf(traffic)] = std::move(entry);
    }

private:
    struct EntryBase {
        virtual ~EntryBase() = default;
    };
    template <class Info>
    struct Entry : EntryBase {
        FTrafficValues<Info> values;
    };
    // The target's database, its database number and object id: what makes two references equal.
    using Key = std::tuple<const OdBase*, uint16_t, uint16_t, uint32_t>;
    static Key KeyOf(const OdOnDemand& traffic) {
        const OdRef& ref = traffic.GetRef();
        return {traffic.GetBase(), ref.GetDatabase(), ref.GetObjId().GetHigh(), ref.GetObjId().GetLow()};
    }

    std::map<Key, std::unique_ptr<EntryBase>> entries;
    int depth = 0;
};

// Opens a batch of the memo for its lifetime.
class FTrafficValueBatch {
public:
    explicit FTrafficValueBatch(FTrafficValueMemo& memo) : memo(memo) { memo.Begin(); }
    ~FTrafficValueBatch() { memo.End(); }
    FTrafficValueBatch(const FTrafficValueBatch&) = delete;
    FTrafficValueBatch& operator=(const FTrafficValueBatch&) = delete;

private:
    FTrafficValueMemo& memo;
};

// ---- rows ----
// The row of one roadway point in a traffic table (FRoadInputRow's references and position).
class FTrafficInputRow : public FRoadInputRow {
public:
    using FRoadInputRow::FRoadInputRow;
    // The group (0..4) that shows a vehicle kind, -1 when the table shows none.
    virtual int VehicleIndexOfKind(int kind) const = 0;
    // Whether the row's point starts a segment whose traffic definition is choice (loads the
    // point; false when it cannot be loaded).
    bool UsesTraffic(const OdOnDemand& choice);
    // The memo the row reads definitions through while its table renders a batch (null: none).
    void SetValueMemo(FTrafficValueMemo* memo) { valueMemo = memo; }

protected:
    // The whole row: names, number, and for positions 0 and 1 the total cell (when the measure has
    // one) and the five groups. padGap: the gap column gets the grid's blank (the Lden rows leave
    // it empty).
    template <class Info>
    void WriteTrafficRow(tablestream& stream, int32_t FTrafficChoice::*total, const char* source, bool padGap);
    // Plain font; integer cells on columns 4..lastColumn in -limit..limit.
    void FormatTrafficCells(spread::TSpread& grid, int row, int lastColumn, int limit);

private:
    // CollectVehicleInfo for the row's vehicle set, through the memo while a batch is open.
    template <class Info>
    int CollectTraffic(OdOnDemand& traffic, FTrafficValues<Info>& values, int32_t FTrafficChoice::*total,
                       const char* source);

    FTrafficValueMemo* valueMemo = nullptr;
};

class FLEQTrafficInputRow : public FTrafficInputRow {
public:
    using FTrafficInputRow::FTrafficInputRow;
    void Write(tablestream& stream) override;
    void FormatCells(spread::TSpread& grid, int row) override;
};
class FLEQPTrafficInputRow : public FTrafficInputRow {
public:
    using FTrafficInputRow::FTrafficInputRow;
    void Write(tablestream& stream) override;
    void FormatCells(spread::TSpread& grid, int row) override;
};
class FLDNTrafficInputRow : public FTrafficInputRow {
public:
    using FTrafficInputRow::FTrafficInputRow;
    void Write(tablestream& stream) override;
    void FormatCells(spread::TSpread& grid, int row) override;
};
class FCNELTrafficInputRow : public FTrafficInputRow {
public:
    using FTrafficInputRow::FTrafficInputRow;
    void Write(tablestream& stream) override;
    void FormatCells(spread::TSpread& grid, int row) override;
};

// A measure's row with a vehicle set.
template <class Row, class Vehicles>
class FVehicleSetRow : public Row {
public:
    using Row::Row;
    int VehicleIndexOfKind(int kind) const override { return Vehicles::VehicleIndexOfKind(kind); }
};
using FPredefinedLEQInputRow = FVehicleSetRow<FLEQTrafficInputRow, FPredefinedVehicleInterface>;
using FUserDefinedLEQInputRow = FVehicleSetRow<FLEQTrafficInputRow, FUserDefinedVehicleInterface>;
using FPredefinedLEQPInputRow = FVehicleSetRow<FLEQPTrafficInputRow, FPredefinedVehicleInterface>;
using FUserDefinedLEQPInputRow = FVehicleSetRow<FLEQPTrafficInputRow, FUserDefinedVehicleInterface>;
using FPredefinedLDNInputRow = FVehicleSetRow<FLDNTrafficInputRow, FPredefinedVehicleInterface>;
using FUserDefinedLDNInputRow = FVehicleSetRow<FLDNTrafficInputRow, FUserDefinedVehicleInterface>;
using FPredefinedCNELInputRow = FVehicleSetRow<FCNELTrafficInputRow, FPredefinedVehicleInterface>;
using FUserDefinedCNELInputRow = FVehicleSetRow<FCNELTrafficInputRow, FUserDefinedVehicleInterface>;

// ---- tables ----
class FTrafficInputTable : public FGroupedInputTable {
public:
    FTrafficInputTable(FGVSDocument& document, uiframe::TWindow* parent, int resId);
    ~FTrafficInputTable() override;

    const char* GetTableType() override { return "INPUT:"; }
    // The header codes %v1..%v5.
    int GetVehicleType(char digit) override { return VehicleKindOfDigit(digit); }
    // Rows of every point of the roadway at the data end.
    void AddObjectRows(FPolylineObject* object, bool recount) override;
    // Notification 50: the measure check, then the header expanded again.
    bool VnPreferencesChanged(void* record) override { return RewriteHeaderRows(); }
    // Every notification empties the value memo; 47 to OnTrafficChoiceChanged; the rest to the
    // framework.
    bool Notify(int event, intptr_t item) override;
    // A block of rows the grid asks for is rendered as one batch of the value memo.
    bool EvMessage(unsigned message, uintptr_t wParam, intptr_t lParam, intptr_t& result) override;

    // Shows again every rendered row whose segment uses the applied traffic definition (the
    // record's first loaded object). Ignored without a record or definition.
    bool OnTrafficChoiceChanged(TrafficChoiceNotificationStruct* record);
    // Closes the table (CloseWindow(2)) when the run's measure is no longer the table's; else the
    // framework's header rewrite. A run whose preferences cannot be read keeps the table.
    bool RewriteHeaderRows();

    virtual int VehicleKindOfDigit(char digit) = 0;
    virtual int VehicleIndexOfKind(int kind) = 0;
    // A new row of the table's row class.
    virtual FSpreadRow* CreateRow(FRoadway* roadway, FRoadPoint* point, int position) = 0;
    // 0 LAeq1h volumes, 1 LAeq1h percentages, 2 Ldn, 3 Lden.
    virtual int32_t TrafficMeasure() const = 0;

protected:
    OdObjectSet* Extent() override;

private:
    std::unique_ptr<FRoadwayAllSet> roadways;
    FTrafficValueMemo valueMemo;
};

class FLEQTrafficInputTable : public FTrafficInputTable {
public:
    static constexpr int kDialog = 12200;
    FLEQTrafficInputTable(FGVSDocument& document, uiframe::TWindow* parent)
        : FTrafficInputTable(document, parent, kDialog) {}
    const char* GetTableTitle() override { return "TRAFFIC FOR LAeq1h Volumes"; }
    int32_t TrafficMeasure() const override { return 0; }
    int SetupHeader() override;
};
class FLEQPTrafficInputTable : public FTrafficInputTable {
public:
    static constexpr int kDialog = 12500;
    FLEQPTrafficInputTable(FGVSDocument& document, uiframe::TWindow* parent)
        : FTrafficInputTable(document, parent, kDialog) {}
    const char* GetTableTitle() override { return "TRAFFIC FOR LAeq1h Percentages"; }
    int32_t TrafficMeasure() const override { return 1; }
    int SetupHeader() override;
};
class FLDNTrafficInputTable : public FTrafficInputTable {
public:
    static constexpr int kDialog = 12300;
    FLDNTrafficInputTable(FGVSDocument& document, uiframe::TWindow* parent)
        : FTrafficInputTable(document, parent, kDialog) {}
    const char* GetTableTitle() override { return "TRAFFIC FOR Ldn"; }
    int32_t TrafficMeasure() const override { return 2; }
    int SetupHeader() override;
};
class FCNELTrafficInputTable : public FTrafficInputTable {
public:
    static constexpr int kDialog = 12400;
    FCNELTrafficInputTable(FGVSDocument& document, uiframe::TWindow* parent)
        : FTrafficInputTable(document, parent, kDialog) {}
    const char* GetTableTitle() override { return "TRAFFIC FOR Lden"; }
    int32_t TrafficMeasure() const override { return 3; }
    int SetupHeader() override;
};

// A measure's table with a vehicle set, its row class and its view name.
template <class Table, class Vehicles, class Row>
class FVehicleSetTable : public Table {
public:
    FVehicleSetTable(FGVSDocument& document, uiframe::TWindow* parent, const char* viewName)
        : Table(document, parent), viewName(viewName) {}
    int VehicleKindOfDigit(char digit) override { return Vehicles::VehicleKindOfDigit(digit); }
    int VehicleIndexOfKind(int kind) override { return Vehicles::VehicleIndexOfKind(kind); }
    FSpreadRow* CreateRow(FRoadway* roadway, FRoadPoint* point, int position) override;
    const char* GetViewName() const override { return viewName; }

private:
    const char* viewName;
};

#define RKV_TRAFFIC_TABLE(Name, Table, Vehicles, Row, ViewName)                                    \
    class Name : public FVehicleSetTable<Table, Vehicles, Row> {                                    \
    public:                                                                                         \
        static constexpr const char* kViewName = ViewName;                                          \
        Name(FGVSDocument& document, uiframe::TWindow* parent)                                      \
            : FVehicleSetTable<Table, Vehicles, Row>(document, parent, kViewName) {}                \
    }

RKV_TRAFFIC_TABLE(FPredefinedLEQTrafficInputTable, FLEQTrafficInputTable, FPredefinedVehicleInterface,
                  FPredefinedLEQInputRow, "Traffic Input Table, LAeq1h Volumes, RKV Vehicles");
RKV_TRAFFIC_TABLE(FUserDefinedLEQTrafficInputTable, FLEQTrafficInputTable, FUserDefinedVehicleInterface,
                  FUserDefinedLEQInputRow, "Traffic Input Table, LAeq1h Volumes, User-defined Vehicles");
RKV_TRAFFIC_TABLE(FPredefinedLEQPTrafficInputTable, FLEQPTrafficInputTable, FPredefinedVehicleInterface,
                  FPredefinedLEQPInputRow, "Traffic Input Table, LAeq1h Percentages, RKV Vehicles");
RKV_TRAFFIC_TABLE(FUserDefinedLEQPTrafficInputTable, FLEQPTrafficInputTable, FUserDefinedVehicleInterface,
                  FUserDefinedLEQPInputRow, "Traffic Input Table, LAeq1h Percentages, User-defined Vehicles");
RKV_TRAFFIC_TABLE(FPredefinedLDNTrafficInputTable, FLDNTrafficInputTable, FPredefinedVehicleInterface,
                  FPredefinedLDNInputRow, "Traffic Input Table, Ldn, RKV Vehicles");
RKV_TRAFFIC_TABLE(FUserDefinedLDNTrafficInputTable, FLDNTrafficInputTable, FUserDefinedVehicleInterface,
                  FUserDefinedLDNInputRow, "Traffic Input Table, Ldn, User-defined Vehicles");
RKV_TRAFFIC_TABLE(FPredefinedCNELTrafficInputTable, FCNELTrafficInputTable, FPredefinedVehicleInterface,
                  FPredefinedCNELInputRow, "Traffic Input Table, Lden, RKV Vehicles");
RKV_TRAFFIC_TABLE(FUserDefinedCNELTrafficInputTable, FCNELTrafficInputTable, FUserDefinedVehicleInterface,
                  FUserDefinedCNELInputRow, "Traffic Input Table, Lden, User-defined Vehicles");

#undef RKV_TRAFFIC_TABLE

template <class Table, class Vehicles, class Row>
FSpreadRow* FVehicleSetTable<Table, Vehicles, Row>::CreateRow(FRoadway* roadway, FRoadPoint* point, int position) {
    return new Row(roadway, point, position);
}

template <class Info, class IndexOfKind>
int CollectVehicleInfo(OdOnDemand& traffic, Info (&infos)[5], IndexOfKind indexOfKind,
                       int32_t FTrafficChoice::*total, int32_t* totalOut, const char* source) {
    for (Info& info : infos) info.Reset();
    if (!traffic.IsAssigned()) return 0;
    OdObject* loaded = nullptr;
    int status = traffic.Get(loaded);
    if (status != 0 || loaded == nullptr) {
        if (status == 0) status = -2002;
        ReportTableError(status, source, __LINE__);
        return status;
    }
    auto* choice = dynamic_cast<FTrafficChoice*>(loaded);
    if (choice == nullptr) {
        traffic.Unget(loaded);
        return 0;
    }
    if (total != nullptr && totalOut != nullptr) *totalOut = choice->*total;
    int filled = 0;
    status = choice->theFlows.Seek(0, OdSTART);
    while (status == 0 && filled < 5) {
        OdObject* object = nullptr;
        status = choice->theFlows.Get(object, 0, OdCURRENT);
        if (status != 0) break;
        if (auto* flow = dynamic_cast<FVehicleFlowStruct*>(object)) {
            const int index = indexOfKind(flow->theVehicleType);
            if (index >= 0 && index < 5 && infos[index].IsEmpty()) {
                infos[index].Set(*flow);
                ++filled;
            }
        }
        choice->theFlows.Unget(object);
        status = choice->theFlows.Seek(1, OdCURRENT);
    }
    traffic.Unget(loaded);
    if (status != 0 && status != -2005) {
        ReportTableError(status, source, __LINE__);
        return status;
    }
    return 0;
}
