#pragma once
// The receiver input table ("Receiver Input Table", dialog 11100): one row per receiver (name,
// number, dwelling units, ground coordinates, height above ground, the input levels and criteria,
// whether it is calculated), then the notes of receivers with a description.
#include <tables/inputtbl.h>

#include <memory>

class FReceiverAllSet;

class FReceiverInputRow : public FSpreadRow {
public:
    FReceiverInputRow(OdObject* receiver, OdObject* point);
    OdOnDemand* GetObjectRef() override { return &receiver; }
    OdOnDemand* GetSecondRef() override { return &point; }
    // Twelve cells: " name", number, #DUs, x, y (1 decimal), z, height, existing (2 decimals),
    // criterion (0), substantial increase, goal (1), "Y" when active.
    void Write(tablestream& stream) override;
    void FormatCells(spread::TSpread& grid, int row) override;
    void GetRowObjects(OdObject*& object, OdObject*& second) override;
    int GetRowKind() const override { return 1; }

private:
    OdOnDemand receiver;
    OdOnDemand point;
};

class FReceiverInputTable : public FGroupedInputTable {
public:
    static constexpr int kDialog = 11100;
    static constexpr const char* kViewName = "Receiver Input Table";

    FReceiverInputTable(FGVSDocument& document, uiframe::TWindow* parent);
    ~FReceiverInputTable() override;

    int SetupHeader() override;
    const char* GetTableType() override { return "INPUT:"; }
    const char* GetTableTitle() override { return "RECEIVERS"; }
    void AddObjectRows(FPolylineObject* object, bool recount) override;
    const char* GetViewName() const override { return kViewName; }

protected:
    OdObjectSet* Extent() override;

private:
    std::unique_ptr<FReceiverAllSet> receivers;
};

