// The drawing data of the parallel-barrier view: one parallel-barrier design as a vertical cross
// section, its analysis locations, parallel roadways and cross sections. Adding an object through
// it also makes the object a member of the design; removing one takes it out. It begins and
// commits no transactions: the run document's transaction carries the membership changes.
#pragma once

#include <ui/ftgdata.h>

class RVDesign;

class FTGDataParallelDesign : public FTGData {
public:
    // Keeps design (may be null) in memory while the drawing data lives.
    FTGDataParallelDesign(FGVSDocument* document, uiframe::TWindow* window, RVDesign* design);
    ~FTGDataParallelDesign() override;

    // Builds the entities of the design's analysis locations, cross sections and roadways (in that
    // order) and hands back the extents; an empty design gives (0, 0, 0)-(640, 480, 0). Nothing
    // without a design.
    void BuildAllEntities(FPoint& minimum, FPoint& maximum) override;
    using FTGData::BuildAllEntities;
    // mode 0 add, 1 replace, 2 remove. Adding or replacing makes the object a member of the
    // design's set for its kind (type index 10, 11, 12) unless it is one already; removing takes it
    // out of that set when it is a member. Nothing for a null object or without a design.
    void AddObjectEntities(FPolylineObject* object, int16_t mode, bool rejectDuplicates,
                           bool drawNow) override;
    RVDesign* GetDesign() const { return design; }

private:
    RVDesign* design;
};
