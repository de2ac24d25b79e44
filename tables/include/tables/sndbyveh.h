#pragma once
// "Diagnosis by Vehicle Type" (dialog 12700): for every receiver that has results, one row per
// vehicle type the run defines (Autos, MTrucks, HTrucks, Buses, Motorcycles, then "User k" for
// each user-defined vehicle based on a standard type) with the partial level of that type; the
// first row carries the receiver's name, number and total level (10 log10 of the summed energies
// of all nine types). Levels are not rounded; a zero energy shows an empty partial cell, results
// that are not valid "invalid" in the total. Added or changed receivers show at the next rebuild.
#include <tables/sndrtbl.h>

#include <calcsnd/vehicletypes.h>

class FResultsByVehicleRow : public FSpreadRow {
public:
    // position: 0 the receiver's first row, 1 the others. Reads the levels from the receiver's
    // results when made.
    FResultsByVehicleRow(FReceiver* receiver, OdObject* point, int32_t vehicleType, int32_t position);
    OdOnDemand* GetObjectRef() override { return &receiver; }
    OdOnDemand* GetSecondRef() override { return &point; }
    void Write(tablestream& stream) override;
    void FormatCells(spread::TSpread& grid, int row) override;
    void GetRowObjects(OdObject*& object, OdObject*& second) override;
    int GetRowKind() const override { return 1; }

    int32_t GetVehicleType() const { return vehicleType; }
    float GetTotal() const { return total; }
    float GetPartial() const { return partial; }
    bool IsNotCalculated() const { return notCalculated != 0; }

private:
    OdOnDemand receiver;
    OdOnDemand point;
    int32_t vehicleType;
    int32_t position;
    float total = 0.0f;
    float partial = 0.0f;
    uint8_t notCalculated = 0;
};

class FSoundResultsByVehicleTable : public FSoundTable {
public:
    static constexpr int kDialog = 12700;
    static constexpr const char* kViewName = "Diagnosis by Vehicle Type";
    static OdObject* PendingDesign;
    static void SetPendingDesign(OdObject* design) { PendingDesign = design; }

    FSoundResultsByVehicleTable(FGVSDocument& document, uiframe::TWindow* parent);

    int SetupHeader() override;
    const char* GetTableTitle() override { return "SOUND-LEVEL DIAGNOSIS BY VEHICLE TYPE"; }
    const char* GetViewName() const override { return kViewName; }
    // Nothing for a receiver never calculated; else one row per type of the mask, in type order.
    void AddObjectRows(FPolylineObject* object, bool locate) override;

    calcsnd::FVehicleTypeMask GetVehicleTypes() const { return vehicleTypes; }

protected:
    // The types that get rows: 0 to 4 and the run's user-defined vehicles of a standard base type.
    void BeforeReceivers() override;

private:
    calcsnd::FVehicleTypeMask vehicleTypes;
};
