// Receivers in the plan view: the square at the receiver's height, the height line, name and number.
#include "scrnenty/recventy.h"
#include "scrnenty/skewsect.h"

#include <odbasics/oderror.h>
#include <odtypes/odstring.h>

#include <string>

namespace {
constexpr const char* kSource = "scrnenty/recventy";
// Half side of the receiver's square, in world units.
constexpr float kHalfSquare = 2.0f;
} // namespace

// Starts from the base constructor that makes empty references and fills them in here: both points
// name the one receiver point.
FReceiverScreenEntity::FReceiverScreenEntity(FPolylineObject* receiver, const FPointOnDemand& point)
    : FGVSObjectScreenEntity(kEntityReceiver)
{
    *static_cast<OdOnDemand*>(GetFirstPoint()) = point;
    *static_cast<OdOnDemand*>(GetSecondPoint()) = point;
    GetObject()->SetReference(receiver, 0);
}

FReceiverScreenEntity::~FReceiverScreenEntity() = default;

void FReceiverScreenEntity::BuildEntities(FEntityWindow* window, TG_DATA_AREA* area, int16_t uflag, bool redraw)
{
    NoteGeometryChange();
    ODAX_ASSERT(uflag != TG_MODIFY);
    if (uflag == TG_ADD) {
        FPoint* point = LoadPoint(window, GetFirstPoint(), kSource, __LINE__);
        if (point == nullptr)
            return;
        FPolylineObject* model = LoadObject(window, kSource, __LINE__);
        if (model == nullptr) {
            // The point is already held at this stage and has to be given back before leaving.
            ReleasePoint(GetFirstPoint(), point);
            return;
        }
        // Both world points are the same and stay at ground level; only the drawn square is
        // raised. The selection mark is therefore placed from the ground point.
        StoreWorldPoint(*point, firstWorld);
        StoreWorldPoint(*point, secondWorld);
        auto* receiver = dynamic_cast<FReceiver*>(model);
        // A model that is not an FReceiver counts as height 0, number 0 and an empty name. With a
        // point at z 100 and a height of 5 the square lies at z 105.
        const float height = receiver != nullptr ? receiver->theHeight.Value() : 0.0f;
        const float x = point->GetX();
        const float y = point->GetY();
        const float raisedZ = point->GetZ() + height;
        // The two corners are members because CutBySkewLine and GetSkewCutBox use them later. A
        // point at (10, 20) gives (8, 18) and (12, 22).
        lowerLeft.theNumber = point->theNumber;
        lowerLeft.X() = x - kHalfSquare;
        lowerLeft.Y() = y - kHalfSquare;
        lowerLeft.Z() = raisedZ;
        upperRight.theNumber = point->theNumber;
        upperRight.X() = x + kHalfSquare;
        upperRight.Y() = y + kHalfSquare;
        upperRight.Z() = raisedZ;
        const double corner1[3] = {lowerLeft.GetX(), lowerLeft.GetY(), lowerLeft.GetZ()};
        const double corner2[3] = {upperRight.GetX(), upperRight.GetY(), upperRight.GetZ()};
        segmentLine = CreateSolidEntity(corner1, corner2, 0, "Recv", "BYLAYER");
        linePosition = AddToList(area, segmentLine);
        const double raised[3] = {x, y, raisedZ};
        // The ends differ in z only, so in plan the line is a single point.
        heightLine = CreateLineEntity(firstWorld, raised, 0, "Recv", "BYLAYER");
        // The labels stand beside the square's upper-right corner; the name also when it is empty.
        double position[3] = {upperRight.GetX() + 1.0, upperRight.GetY() + 2.0, raisedZ};
        // The pointer leads into the receiver's own string, so the text is made before
        // ReleaseObject.
        const char* name = receiver != nullptr ? receiver->theName.StrGet() : nullptr;
        nameText = CreateTextEntity(position, name != nullptr ? name : "", 0, "Recv T", "BYLAYER", 10.0, 0.0, 0.0);
        position[1] -= 14.0;
        const std::string number = std::to_string(receiver != nullptr ? receiver->theNumber : 0);
        numberText = CreateTextEntity(position, number.c_str(), 0, "Recv N", "BYLAYER", 10.0, 0.0, 0.0);
        namePosition = AddToList(area, nameText);
        numberPosition = AddToList(area, numberText);
        heightLinePosition = AddToList(area, heightLine);
        ReleaseObject(model);
        ReleasePoint(GetFirstPoint(), point);
        if (redraw)
            DrawEntitiesNow(window, area, {segmentLine, nameText, numberText, heightLine});
        return;
    }
    if (uflag == TG_DELETE) {
        if (redraw) {
            // The entities are drawn in the erase colour first; RemoveFromList then clears the
            // pointers, so the order cannot be turned round.
            SetEraseColour({segmentLine, heightLine, numberText, nameText});
            DrawEntitiesNow(window, area, {segmentLine, nameText, numberText, heightLine});
        }
        RemoveFromList(area, segmentLine, linePosition);
        RemoveFromList(area, nameText, namePosition);
        RemoveFromList(area, numberText, numberPosition);
        RemoveFromList(area, heightLine, heightLinePosition);
    }
}

void FReceiverScreenEntity::DrawSelection(FEntityWindow* view, gdi::HDC lineDC, gdi::HDC markDC)
{
    int32_t x, y;
    ToDevice(view, GetFirstWorldPoint(), x, y);
    if (lineDC != nullptr) {
        // The two world points coincide, so a line of fixed pixel length replaces the base's line
        // of no length.
        gdi::MoveToEx(lineDC, x - 2, y, nullptr);
        gdi::LineTo(lineDC, x + 2, y);
    }
    DrawSelectionSquare(static_cast<int16_t>(x), static_cast<int16_t>(y), markDC);
}

// Overridden for the height line, which the base version does not draw again.
void FReceiverScreenEntity::EraseSelection(FEntityWindow* view, gdi::HDC lineDC, gdi::HDC markDC)
{
    DrawSelection(view, lineDC, markDC);
    if (view != nullptr)
        DrawEntitiesNow(view, view->DrawingArea(), {segmentLine, nameText, numberText, heightLine});
}

// The base cuts the segment between the world points, which has no length here, so the square's
// corners are used instead. They are set by an add, so one has to come before the cut.
FSkewSelectObject* FReceiverScreenEntity::CutBySkewLine(FEntityWindow*, TG_LINE_2D line) {
    return CutReceiverBySkewLine(*this, lowerLeft, upperRight, line);
}

bool FReceiverScreenEntity::GetSkewCutBox(double box[4]) const {
    ReceiverSkewCutBox(lowerLeft, upperRight, box);
    return true;
}
