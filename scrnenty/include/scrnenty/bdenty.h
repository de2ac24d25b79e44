// The entities of the barrier-design view: barrier segments, building rows, receivers and roadways
// of a barrier design drawn in 3-D with every height five times larger than the plan distances.
// A barrier segment stands as a wall at the height its chosen perturbation step gives it, with the
// height written below its base; building rows stand at their height and roadways at the design's
// line-of-sight source height. The world points are the exaggerated base points, so picking,
// extents and selection of the plan entities work on the exaggerated base line.
#pragma once

#include "scrnenty/barrenty.h"
#include "scrnenty/bldgenty.h"
#include "scrnenty/recventy.h"
#include "scrnenty/roadenty.h"

#include <nobject/dictclasses.h>

#include <string>

// Heights in the barrier-design view are drawn this many times the model z.
inline constexpr double kVerticalExaggeration = 5.0;

// A barrier segment at its perturbation step: "Brrr", "Brrr T", "Brrr N", "BYLAYER", colour 1.
class FBDBarrierScreenEntity : public FBarrierScreenEntity {
public:
    FBDBarrierScreenEntity(const FPointOnDemand& first, const FPointOnDemand& second,
                           FPolylineObject* barrier, FPerturb* perturbation);
    ~FBDBarrierScreenEntity() override;
    // BuildEntitiesInUnits with the stored English units (0).
    void BuildEntities(FEntityWindow* window, TG_DATA_AREA* area, int16_t uflag,
                       bool redraw) override;
    // TG_ADD builds, TG_DELETE removes; units chooses the unit of the height label (0 feet,
    // 1 metres). TG_MODIFY fails the internal check "uflag != TG_MODIFY".
    virtual void BuildEntitiesInUnits(FEntityWindow* window, TG_DATA_AREA* area, int16_t uflag,
                                      int32_t units, bool redraw);
    TG_ENTITY* GetHeightLabel() const { return heightLabel; }
    FPerturbOnDemand& GetPerturbation() { return perturbation; }

private:
    void Remove(FEntityWindow* window, TG_DATA_AREA* area, bool redraw);
    uint16_t heightLabelPosition = 0;
    TG_ENTITY* heightLabel = nullptr;
    FPerturbOnDemand perturbation;
};

// A building row segment as a wall of the row's height: "Bldng", "RKVDASH", colour 1.
class FBDBuildingScreenEntity : public FBuildingScreenEntity {
public:
    FBDBuildingScreenEntity(const FPointOnDemand& first, const FPointOnDemand& second,
                            FPolylineObject* building);
    void BuildEntities(FEntityWindow* window, TG_DATA_AREA* area, int16_t uflag,
                       bool redraw) override;
};

// A receiver: a filled 4 x 4 square at five times its height above its exaggerated point, the
// height line up to it, its name and number: "Recv", colour 0.
class FBDReceiverScreenEntity : public FReceiverScreenEntity {
public:
    FBDReceiverScreenEntity(FPolylineObject* receiver, const FPointOnDemand& point);
    void BuildEntities(FEntityWindow* window, TG_DATA_AREA* area, int16_t uflag,
                       bool redraw) override;
    // The receiver's cut test over its square (CutReceiverBySkewLine).
    FSkewSelectObject* CutBySkewLine(FEntityWindow* view, TG_LINE_2D line) override;
    bool GetSkewCutBox(double box[4]) const override;
    TG_ENTITY* GetDesignHeightLine() const { return designHeightLine; }
    const FPoint& GetSquareLowerLeft() const { return squareLowerLeft; }
    const FPoint& GetSquareUpperRight() const { return squareUpperRight; }

private:
    uint16_t designHeightLinePosition = 0;
    TG_ENTITY* designHeightLine = nullptr;
    FPoint squareLowerLeft;
    FPoint squareUpperRight;
};

// A roadway segment as a wall of the design's line-of-sight source height: "Road", colour 0.
class FBDRoadwayScreenEntity : public FRoadwayScreenEntity {
public:
    FBDRoadwayScreenEntity(const FPointOnDemand& first, const FPointOnDemand& second,
                           FPolylineObject* roadway, FBarrierDesign* design, bool firstSegment);
    ~FBDRoadwayScreenEntity() override;
    void BuildEntities(FEntityWindow* window, TG_DATA_AREA* area, int16_t uflag,
                       bool redraw) override;
    TG_ENTITY* GetTopEdge() const { return topEdge; }
    TG_ENTITY* GetFirstVertical() const { return firstVertical; }
    TG_ENTITY* GetSecondVertical() const { return secondVertical; }
    const FPoint& GetFirstTop() const { return firstTop; }
    const FPoint& GetSecondTop() const { return secondTop; }

private:
    uint16_t topPosition = 0;
    uint16_t firstVerticalPosition = 0;
    uint16_t secondVerticalPosition = 0;
    TG_ENTITY* topEdge = nullptr;
    TG_ENTITY* firstVertical = nullptr;
    TG_ENTITY* secondVertical = nullptr;
    FPoint firstTop;
    FPoint secondTop;
    FBarrierDesignOnDemand design;
};

// The height label text of a barrier segment: length (feet) in the unit system, "%.2f".
std::string FormatDesignHeight(double feet, int32_t units);
