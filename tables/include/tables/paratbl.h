#pragma once
// The tables of one parallel-barrier design: "Parallel Cross Section Input Table" (13200: the
// design's surfaces point by point with the segment NRC), "Parallel Analysis Location Table"
// (13300: each analysis location's ear position and computed increase, "--- " without valid
// results) and the two "Parallel Roadway Input Table"s (13100: each roadway's number, pavement,
// position and five volume/speed pairs of the built-in or user-defined vehicles).
//
// A table shows the design it finds in its class's PendingDesign when it is made (the open and
// print functions set it; none: an empty table for its whole life) and keeps one use of it. Its
// run title block has a seventh row, "PARALLEL BARRIER DESIGN:" and the design's name. It takes
// object notifications only for objects of its own design; 66 for its design deletes its rows and
// closes it, 68 (old, new) moves it to the new design and rebuilds; the location table rebuilds on
// 67 (design calculated), the roadway tables show a roadway's row again on 48 (its traffic applied).
#include <tables/inputtbl.h>
#include <tables/traffic.h>

class RVDesign;

// The frame of the three kinds: the held design and the design notifications.
class FParallelDesignTable : public FGroupedInputTable {
public:
    // kind: the object kind index of the table's objects (12 surfaces, 10 locations, 11 roadways).
    FParallelDesignTable(FGVSDocument& document, uiframe::TWindow* parent, int resId, int kind,
                         std::vector<int> noteKinds, const char* source, OdObject*& pending);
    ~FParallelDesignTable() override;

    int GetExtraTitleRows() override { return 1; }
    const char* GetTableType() override { return "PARALLEL BARRIER:"; }
    std::string GetDesignName() override;
    // Only objects of the held design (none without a design).
    bool AcceptsObject(ViewNotificationStruct* record) override;
    bool Notify(int event, intptr_t item) override;

    // 66: the held design goes: rows deleted, the table closed.
    virtual bool VnDesignDeleted(DesignNotificationStruct* record);
    // 68: the held design replaced by another: that one held, the table rebuilt.
    virtual bool VnDesignReplaced(DesignReplacedNotificationStruct* record);
    // 67: nothing here.
    virtual bool VnDesignCalculated(DesignNotificationStruct* record) { return true; }

    RVDesign* GetDesign() const { return design; }

protected:
    // The design's set this table lists (null without a design).
    virtual OdObjectSet* DesignSet() = 0;
    OdObjectSet* Extent() override { return DesignSet(); }
    bool IsHeldDesign(const OdObject* object) const;

    RVDesign* design = nullptr;
};

// ---- cross section ----
class FParallelCrossRow : public FSpreadRow {
public:
    // position: 0 the first point of the surface, 2 the last of two or more, 1 the others.
    FParallelCrossRow(OdObject* surface, OdObject* point, int position);
    OdOnDemand* GetObjectRef() override { return &surface; }
    OdOnDemand* GetSecondRef() override { return &point; }
    void Write(tablestream& stream) override;
    void FormatCells(spread::TSpread& grid, int row) override;
    void GetRowObjects(OdObject*& object, OdObject*& second) override;
    int GetRowKind() const override { return 1; }

protected:
    OdOnDemand surface;
    OdOnDemand point;
    int32_t position;
};

// "<surface>::<point number>  <description>" in the first cell.
class FParallelCrossSegmentNoteRow : public FParallelCrossRow {
public:
    FParallelCrossSegmentNoteRow(OdObject* surface, OdObject* point) : FParallelCrossRow(surface, point, 0) {}
    void Write(tablestream& stream) override;
    int GetRowKind() const override { return 3; }
};

class FParallelCrossInputTable : public FParallelDesignTable {
public:
    static constexpr int kDialog = 13200;
    static constexpr const char* kViewName = "Parallel Cross Section Input Table";
    // The design the next table of this class takes (then none again).
    static OdObject* PendingDesign;

    FParallelCrossInputTable(FGVSDocument& document, uiframe::TWindow* parent);
    int SetupHeader() override;
    const char* GetTableTitle() override { return "CROSS SECTION"; }
    void AddObjectRows(FPolylineObject* object, bool recount) override;
    const char* GetViewName() const override { return kViewName; }

protected:
    OdObjectSet* DesignSet() override;
};

// ---- analysis locations ----
class FParallelReceiverRow : public FSpreadRow {
public:
    // Keeps one use of design (the table's when the row was made).
    FParallelReceiverRow(OdObject* location, OdObject* point, OdObject* design);
    ~FParallelReceiverRow() override;
    OdOnDemand* GetObjectRef() override { return &location; }
    OdOnDemand* GetSecondRef() override { return &point; }
    void Write(tablestream& stream) override;
    void FormatCells(spread::TSpread& grid, int row) override;
    void GetRowObjects(OdObject*& object, OdObject*& second) override;
    int GetRowKind() const override { return 1; }

private:
    OdOnDemand location;
    OdOnDemand point;
    OdObject* design = nullptr;
};

class FParallelLocationTable : public FParallelDesignTable {
public:
    static constexpr int kDialog = 13300;
    static constexpr const char* kViewName = "Parallel Analysis Location Table";
    static OdObject* PendingDesign;

    FParallelLocationTable(FGVSDocument& document, uiframe::TWindow* parent);
    int SetupHeader() override;
    const char* GetTableTitle() override { return "ANALYSIS LOCATIONS"; }
    void AddObjectRows(FPolylineObject* object, bool recount) override;
    const char* GetViewName() const override { return kViewName; }
    // 67 for the held design: rebuilt with the new increases.
    bool VnDesignCalculated(DesignNotificationStruct* record) override;

protected:
    OdObjectSet* DesignSet() override;
};

// ---- roadways ----
class FParallelRoadwayRow : public FSpreadRow {
public:
    FParallelRoadwayRow(OdObject* roadway, OdObject* point);
    OdOnDemand* GetObjectRef() override { return &roadway; }
    OdOnDemand* GetSecondRef() override { return &point; }
    void Write(tablestream& stream) override;
    void FormatCells(spread::TSpread& grid, int row) override;
    void GetRowObjects(OdObject*& object, OdObject*& second) override;
    int GetRowKind() const override { return 1; }
    // The pair (0..4) that shows a vehicle kind, -1 when the table has none.
    virtual int GetVehicleColumn(int kind) const = 0;

private:
    OdOnDemand roadway;
    OdOnDemand point;
};

template <class Vehicles>
class FParallelRoadwayVehicleRow : public FParallelRoadwayRow {
public:
    using FParallelRoadwayRow::FParallelRoadwayRow;
    int GetVehicleColumn(int kind) const override { return Vehicles::VehicleIndexOfKind(kind); }
};
using FPredefinedParallelRoadwayRow = FParallelRoadwayVehicleRow<FPredefinedVehicleInterface>;
using FUserDefinedParallelRoadwayRow = FParallelRoadwayVehicleRow<FUserDefinedVehicleInterface>;

class FParallelRoadwayInputTable : public FParallelDesignTable {
public:
    static constexpr int kDialog = 13100;
    // Shared by both tables.
    static OdObject* PendingDesign;

    FParallelRoadwayInputTable(FGVSDocument& document, uiframe::TWindow* parent);
    int SetupHeader() override;
    const char* GetTableTitle() override { return "ROADWAYS"; }
    void AddObjectRows(FPolylineObject* object, bool recount) override;
    bool Notify(int event, intptr_t item) override;
    // 48 for a roadway of the held design: its row shown again when it is in the grid.
    bool VnParallelTrafficChanged(ParallelTrafficChoiceNotificationStruct* record);
    virtual FSpreadRow* NewParallelRoadwayRow(OdObject* roadway, OdObject* point) = 0;

protected:
    OdObjectSet* DesignSet() override;
};

template <class Vehicles>
class FParallelRoadwayVehicleTable : public FParallelRoadwayInputTable {
public:
    FParallelRoadwayVehicleTable(FGVSDocument& document, uiframe::TWindow* parent, const char* viewName)
        : FParallelRoadwayInputTable(document, parent), viewName(viewName) {}
    int GetVehicleType(char digit) override { return Vehicles::VehicleKindOfDigit(digit); }
    const char* GetViewName() const override { return viewName; }
    FSpreadRow* NewParallelRoadwayRow(OdObject* roadway, OdObject* point) override {
        return new FParallelRoadwayVehicleRow<Vehicles>(roadway, point);
    }

private:
    const char* viewName;
};

class FPredefinedParallelRoadwayTable : public FParallelRoadwayVehicleTable<FPredefinedVehicleInterface> {
public:
    static constexpr const char* kViewName = "Parallel Roadway Input Table, RKV Vehicles";
    FPredefinedParallelRoadwayTable(FGVSDocument& document, uiframe::TWindow* parent)
        : FParallelRoadwayVehicleTable(document, parent, kViewName) {}
};
class FUserDefinedParallelRoadwayTable : public FParallelRoadwayVehicleTable<FUserDefinedVehicleInterface> {
public:
    static constexpr const char* kViewName = "Parallel Roadway Input Table, User-defined Vehicles";
    FUserDefinedParallelRoadwayTable(FGVSDocument& document, uiframe::TWindow* parent)
        : FParallelRoadwayVehicleTable(document, parent, kViewName) {}
};
