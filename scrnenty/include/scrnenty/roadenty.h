#pragma once
// Plan entity of a roadway segment: the common segment build on "Road", "Road T", "Road N" with
// "BYLAYER", colour 0, then the direction barbs at the end point and, on the roadway's first segment
// only, its flow-control mark: a line across the first point (stop colour 1, signal colour 3,
// on-ramp colour 0) or a "$" text (toll, colour 0).
#include "scrnenty/scrnenty.h"

// Flow-control codes of a roadway.
enum FFlowControl : int32_t {
    kFlowNone = 0,
    kFlowStop = 1,
    kFlowSignal = 2,
    kFlowToll = 3,
    kFlowOnRamp = 4,
};

class FRoadwayScreenEntity : public FGVSObjectScreenEntity
{
public:
    FRoadwayScreenEntity(const FPointOnDemand& first, const FPointOnDemand& second, FPolylineObject* model,
                         bool firstSegment);
    void BuildEntities(FEntityWindow* window, TG_DATA_AREA* area, int16_t uflag, bool redraw) override;

    // The barbs and, on the first segment, the flow mark (TG_ADD), or their removal (TG_DELETE).
    void BuildDirectionMarks(FEntityWindow* window, TG_DATA_AREA* area, int16_t colour, const char* lineLayer,
                             const char* nameLayer, const char* numberLayer, const char* ltype, int16_t uflag,
                             const double first[3], const double second[3], bool redraw);

    bool IsFirstSegment() const { return firstSegment != 0; }
    TG_ENTITY* GetFirstBarb() const { return firstBarb; }
    TG_ENTITY* GetSecondBarb() const { return secondBarb; }
    TG_ENTITY* GetFlowMark() const { return flowMark; }

protected:
    uint16_t firstBarbPosition = 0;
    uint16_t secondBarbPosition = 0;
    uint16_t flowMarkPosition = 0;
    uint8_t firstSegment = 0;
    TG_ENTITY* firstBarb = nullptr;
    TG_ENTITY* secondBarb = nullptr;
    TG_ENTITY* flowMark = nullptr;
};
