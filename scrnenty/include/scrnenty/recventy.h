#pragma once
// Plan entity of a receiver: a filled 4 x 4 square at the receiver's height above its point, a height
// line from the point up to it, and the receiver's name and number, on "Recv", "Recv T", "Recv N"
// with "BYLAYER", colour 0. Its selection mark is a short horizontal line and the selection square.
#include "scrnenty/scrnenty.h"

#include <nobject/dictclasses.h>

class FReceiver;

class FReceiverScreenEntity : public FGVSObjectScreenEntity
{
public:
    // Both point references are assigned point; the object reference is set to receiver.
    FReceiverScreenEntity(FPolylineObject* receiver, const FPointOnDemand& point);
    ~FReceiverScreenEntity() override;

    void BuildEntities(FEntityWindow* window, TG_DATA_AREA* area, int16_t uflag, bool redraw) override;
    // A line from (x - 2, y) to (x + 2, y) through the point's device image on lineDC, the selection
    // square on markDC.
    void DrawSelection(FEntityWindow* view, gdi::HDC lineDC, gdi::HDC markDC) override;
    // DrawSelection, then the square, name, number and height line drawn again.
    void EraseSelection(FEntityWindow* view, gdi::HDC lineDC, gdi::HDC markDC) override;
    // The cut line through one of the four sides of the square: a selection at the receiver
    // itself (its own station in a section), else null.
    FSkewSelectObject* CutBySkewLine(FEntityWindow* view, TG_LINE_2D line) override;
    // The square's box (what CutBySkewLine cuts).
    bool GetSkewCutBox(double box[4]) const override;

    TG_ENTITY* GetSquare() const { return segmentLine; }
    TG_ENTITY* GetHeightLine() const { return heightLine; }
    const FPoint& GetLowerLeft() const { return lowerLeft; }
    const FPoint& GetUpperRight() const { return upperRight; }

protected:
    uint16_t heightLinePosition = 0;
    TG_ENTITY* heightLine = nullptr;
    FPoint lowerLeft;
    FPoint upperRight;
};
