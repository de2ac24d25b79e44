// The line-of-sight cross of the barrier-design view.
#include "scrnenty/losenty.h"

#include "entitykit.h"

#include <odbasics/oderror.h>

using namespace entitykit;

namespace {
constexpr const char* kSource = "scrnenty/losenty";
// The largest 32-bit float: no pick distance is ever larger.
constexpr double kNeverNear = 3.4028234663852886e38;
}  // namespace

// Bits 2 and 4 outrank bit 1: state 3 gives colour 3, state 1 gives 1, and state 0 or 8 gives 2.
int16_t LineOfSightColour(int32_t state) {
    if ((state & 2) != 0 || (state & 4) != 0) return 3;
    if ((state & 1) != 0) return 1;
    return 2;
}

// A null line leaves the reference as its default constructor made it.
FLOSScreenEntity::FLOSScreenEntity(FLosLine* los) : FScreenEntity(kEntityLineOfSight) {
    if (los != nullptr) line.SetReference(los, 0);
}

FLOSScreenEntity::~FLOSScreenEntity() = default;

// Two crosses are the same when their references compare equal; the drawn arms play no part.
bool FLOSScreenEntity::IsSameSegment(const FScreenEntity& other) const {
    if (other.GetEntityType() != GetEntityType()) return false;
    const auto* los = dynamic_cast<const FLOSScreenEntity*>(&other);
    return los != nullptr && los->line == line;
}

// Takes over the line reference alone. The arms and their list positions stay with this entity, so
// a cross already built is not moved by the assignment.
FScreenEntity& FLOSScreenEntity::operator=(const FScreenEntity& other) {
    if (GetEntityType() != other.GetEntityType())
        ODAX_assert("this->GetEntityType() == other.GetEntityType()", kSource, __LINE__);
    if (const auto* los = dynamic_cast<const FLOSScreenEntity*>(&other)) line = los->line;
    return *this;
}

// The largest float as distance keeps the cross from winning a nearest-entity pick against
// anything closer; the rectangle test below likewise answers false.
double FLOSScreenEntity::DistanceToSegment(FEntityWindow*, int32_t, int32_t) { return kNeverNear; }

double FLOSScreenEntity::DistanceToNearestEnd(FEntityWindow*, int32_t, int32_t) {
    return kNeverNear;
}

bool FLOSScreenEntity::IsInsideRect(FEntityWindow*, int32_t, int32_t, int32_t, int32_t, bool) {
    return false;
}

void FLOSScreenEntity::BuildEntities(FEntityWindow* window, TG_DATA_AREA* area, int16_t uflag,
                                     bool redraw) {
    NoteGeometryChange();
    if (uflag == 1) {
        ODAX_assert("uflag != TG_MODIFY", kSource, __LINE__);
        return;
    }
    // Any flag left at this point, not just TG_DELETE, removes the cross. The erase comes first
    // because RemoveEntity purges the arms and nulls their pointers.
    if (uflag != TG_ADD) {
        EraseNow(window, area, redraw, {armZ, armX, armY});
        RemoveEntity(area, armZ, armZPosition);
        RemoveEntity(area, armX, armXPosition);
        RemoveEntity(area, armY, armYPosition);
        return;
    }
    FLosLine* los = Fetch<FLosLine>(window, line, kSource, __LINE__);
    if (los == nullptr) return;
    const int16_t colour = LineOfSightColour(los->theStatus);
    // Without a crossing point the cross is still built, centred on the origin.
    double a[3] = {0.0, 0.0, 0.0};
    if (los->theCrossingPoint != nullptr) {
        a[0] = los->theCrossingPoint->GetX();
        a[1] = los->theCrossingPoint->GetY();
        // Z is scaled by 5 before the arms are laid out, so their length is unaffected: a crossing
        // at Z 12 puts the centre at 60 and the vertical arm from 65 to 55.
        a[2] = los->theCrossingPoint->GetZ() * 5.0;
    }
    double p[3] = {a[0] + 5.0, a[1], a[2]}, q[3] = {a[0] - 5.0, a[1], a[2]};
    armX = FGVSObjectScreenEntity::CreateLineEntity(p, q, colour, "Brrr", "BYLAYER");
    armXPosition = AddEntity(area, armX);
    double pz[3] = {a[0], a[1], a[2] + 5.0}, qz[3] = {a[0], a[1], a[2] - 5.0};
    armZ = FGVSObjectScreenEntity::CreateLineEntity(pz, qz, colour, "Brrr", "BYLAYER");
    armZPosition = AddEntity(area, armZ);
    double py[3] = {a[0], a[1] + 5.0, a[2]}, qy[3] = {a[0], a[1] - 5.0, a[2]};
    armY = FGVSObjectScreenEntity::CreateLineEntity(py, qy, colour, "Brrr", "BYLAYER");
    armYPosition = AddEntity(area, armY);
    // The colour and coordinates were copied into locals, so the line can be released before
    // drawing.
    line.Unget(los);
    if (redraw) DrawEntitiesNow(window, area, {armZ, armX, armY});
}

// Leaves x and y untouched when the line fails to load or has no crossing point, so the caller
// must set them beforehand.
void FLOSScreenEntity::GetMidPoint(FEntityWindow* view, float& x, float& y) {
    FLosLine* los = Fetch<FLosLine>(view, line, kSource, __LINE__);
    if (los == nullptr) return;
    if (los->theCrossingPoint != nullptr) {
        x = los->theCrossingPoint->GetX();
        y = los->theCrossingPoint->GetY();
    }
    line.Unget(los);
}
