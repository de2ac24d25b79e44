#pragma once
// The receiver adjustment factors table ("Receiver Adjustment Factors Input Table", dialog 11200):
// per receiver one row per individual roadway-segment adjustment (the receiver's own columns on
// the first), or one row of its default factor when it has no individual ones and the default is
// not 0. No note rows.
#include <tables/inputtbl.h>

#include <memory>

class FReceiverAllSet;

class FReceiverAdjustmentInputRow : public FSpreadRow {
public:
    // position: 0 for the first row of a receiver, 1 for the others.
    FReceiverAdjustmentInputRow(OdObject* receiver, OdObject* adjustment, int position);
    OdOnDemand* GetObjectRef() override { return &receiver; }
    // Seven cells: " name", number, default factor (position 0); " roadway", " segment", point
    // number, factor (rows with an adjustment). Factors with one decimal.
    void Write(tablestream& stream) override;
    void FormatCells(spread::TSpread& grid, int row) override;
    void GetRowObjects(OdObject*& object, OdObject*& second) override;
    int GetRowKind() const override { return 1; }

private:
    OdOnDemand receiver;
    OdOnDemand adjustment;
    int32_t position;
};

class FReceiverAdjustmentTable : public FGroupedInputTable {
public:
    static constexpr int kDialog = 11200;
    static constexpr const char* kViewName = "Receiver Adjustment Factors Input Table";

    FReceiverAdjustmentTable(FGVSDocument& document, uiframe::TWindow* parent);
    ~FReceiverAdjustmentTable() override;

    int SetupHeader() override;
    const char* GetTableType() override { return "INPUT:"; }
    const char* GetTableTitle() override { return "RECEIVER ADJUSTMENT FACTORS"; }
    void AddObjectRows(FPolylineObject* object, bool recount) override;
    const char* GetViewName() const override { return kViewName; }

protected:
    OdObjectSet* Extent() override;

private:
    std::unique_ptr<FReceiverAllSet> receivers;
};
