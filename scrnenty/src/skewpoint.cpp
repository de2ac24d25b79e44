// Section points, the ground list and the mapping of plan crossings into a skew section.
#include "scrnenty/skewpoint.h"

#include "scrnenty/entitywindow.h"

#include <appsvc/messagebox.h>
#include <appsvc/resourcestring.h>

#include "tg/tg_geom2d.h"
#include "tg/tg_geom3d.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

double SkewTolerance(double value) { return std::fabs(value) * 1e-7 + 1e-7; }

FSortedSkewPoint::FSortedSkewPoint(const FPoint& at, int type, bool flag)
    : FPoint(at.GetX(), at.GetY(), at.GetZ(), at.theNumber), objectType(type),
      constructionFlag(flag) {}

bool FSortedSkewPoint::operator==(const FSortedSkewPoint& other) const {
    const double ax = GetX(), ay = GetY();
    return std::fabs(double(other.GetX()) - ax) <= SkewTolerance(ax) &&
           std::fabs(double(other.GetY()) - ay) <= SkewTolerance(ay);
}

namespace {

// a < b for stations ax, bx and order keys: within b's tolerance the keys decide.
bool SkewLess(double ax, int32_t aKey, double bx, int32_t bKey) {
    if (std::fabs(ax - bx) <= SkewTolerance(bx)) return aKey < bKey;
    return ax < bx - SkewTolerance(bx);
}

}  // namespace

bool FSortedSkewPoint::operator<(const FSortedSkewPoint& other) const {
    return SkewLess(GetX(), orderKey, other.GetX(), other.orderKey);
}

std::size_t FGroundSkewList::PlaceFromTheBack(double x, int32_t key) const {
    // A point whose station lies at or above x and differs from it by more than x's tolerance is
    // not less than the new one (SkewLess: outside the tolerance and not below x), and the walk
    // passes it. That difference grows with the station, so while the stations stand in
    // ascending order the points so passed are a tail of the list, found by halving instead of
    // one comparison for each of the many points a point going near the front passes (a terrain
    // line's second ground point, walked against the station order). The walk goes on from there
    // point by point, as from the back.
    std::size_t at = entries.size();
    if (ascending) {
        const double tolerance = SkewTolerance(x);
        const auto passed = std::partition_point(entries.begin(), entries.end(), [&](const Entry& entry) {
            return !(entry.station >= x && entry.station - x > tolerance);
        });
        at = static_cast<std::size_t>(passed - entries.begin());
    }
    while (at > 0 && !SkewLess(entries[at - 1].station, entries[at - 1].key, x, key)) --at;
    return at;
}

void FGroundSkewList::Insert(std::size_t at, FSortedSkewPoint* point, double x, int32_t key) {
    if (std::isnan(x) || (at > 0 && !(entries[at - 1].station <= x)) ||
        (at < entries.size() && !(x <= entries[at].station)))
        ascending = false;
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), Entry{x, point, key});
}

std::size_t FGroundSkewList::PlaceOf(double x, int32_t key) const {
    // The list is sorted, so the elements less than the new point are the ones before the first
    // that is not less: walking from the back finds that place without passing the whole list
    // (a section's points mostly arrive in station order).
    // A point is less than none of the list's points, so the walk would end at the front and it
    // goes there at once, when it arrives short of every station by more than twice its
    // tolerance, or at or below the smallest station with an order key no greater than any in
    // the list (a point within its tolerance is then ordered by a key no smaller than its own,
    // and any other lies above it). A section walked against its direction adds every point so,
    // a terrain line's second ground point (the same as its first) by the second rule.
    if (!entries.empty() &&
        (lowestStation - x > 2.0 * SkewTolerance(x) || (x <= lowestStation && key <= lowestKey)))
        return 0;
    return PlaceFromTheBack(x, key);
}

void FGroundSkewList::NoteLowest(double x, int32_t key, bool wasEmpty) {
    if (wasEmpty) {
        lowestStation = x;
        lowestKey = key;
        return;
    }
    lowestStation = std::min(lowestStation, x);
    lowestKey = std::min(lowestKey, key);
}

void FGroundSkewList::Add(FSortedSkewPoint* point) {
    if (point == nullptr) return;
    const double x = point->GetX();
    const int32_t key = point->orderKey;
    const bool wasEmpty = entries.empty();
    Insert(PlaceOf(x, key), point, x, key);
    NoteLowest(x, key, wasEmpty);
}

void FGroundSkewList::AddPair(FSortedSkewPoint* first, FSortedSkewPoint* second) {
    const double x = first != nullptr ? first->GetX() : 0.0;
    const int32_t key = first != nullptr ? first->orderKey : 0;
    // Only a second point of an equal station (a station that is not a number equals none) and
    // the same key follows its first to the same place.
    if (second == nullptr || first == nullptr || !(static_cast<double>(second->GetX()) == x) ||
        second->orderKey != key) {
        Add(first);
        Add(second);
        return;
    }
    // Added after first, second is less than none of the points at first's place and behind it
    // (first is its equal, and the walk passed the others for first), while the point before that
    // place stays less than both: a second walk ends where the first did, and the front rules
    // send second to the front only when first went there too.
    const bool wasEmpty = entries.empty();
    const std::size_t at = PlaceOf(x, key);
    Insert(at, first, x, key);
    NoteLowest(x, key, wasEmpty);
    Insert(at, second, x, key);
    NoteLowest(x, key, false);
}

void FGroundSkewList::Flush() {
    for (const Entry& entry : entries) delete entry.point;
    entries.clear();
    ascending = true;
    lowestStation = 0.0;
    lowestKey = 0;
}

void ProjectOntoSection(FWindow* window, const FPoint* sectionStart, const FPoint* sectionEnd,
                        FPoint& point, const FPoint* first, const FPoint* second) {
    const double x0 = point.GetX(), y0 = point.GetY();
    TG_PNT_2D start{sectionStart->GetX(), sectionStart->GetY()};
    TG_PNT_2D at{x0, y0};
    point.theX = static_cast<float>(TG_DISTANCE(&start, &at));
    point.theZ = 0.0f;
    if (first->GetX() == second->GetX() && first->GetY() == second->GetY() &&
        first->GetZ() == second->GetZ()) {
        point.theY = first->GetZ();
        return;
    }
    TG_PNT_3D p2{second->GetX(), second->GetY(), second->GetZ()};
    TG_PNT_3D p1{first->GetX(), first->GetY(), first->GetZ()};
    TG_PLE_3D line{};
    TG_LINEEQSPACE(&p2, &p1, &line);
    TG_PNT_3D e{sectionEnd->GetX(), sectionEnd->GetY(), 0.0};
    TG_PNT_3D s{sectionStart->GetX(), sectionStart->GetY(), 0.0};
    TG_PNT_3D up{x0, y0, 10.0};
    TG_PLANE plane{};
    TG_PNT_3D crossing{};
    // A cut line without length spans no plane: no segment can meet it.
    if (TG_PLANEEQ_3P(&e, &s, &up, &plane) == 0 &&
        TG_INTLINEPLANE_PLE(&line, &plane, &crossing) != 0) {
        point.theY = static_cast<float>(crossing.z);
        return;
    }
    point.theY = first->GetZ();
    FResourceString text(&FStringTable::Program(), 255);
    AskUser(window, text.Load(kSkewParallelSegmentString), "Warning", OdMB_OK);
}

double SectionWidth(const FPoint* sectionStart, const FPoint* sectionEnd, const FPoint* a,
                    const FPoint* b, float width) {
    TG_PNT_2D pa{a->GetX(), a->GetY()}, pb{b->GetX(), b->GetY()};
    TG_PNT_2D ps{sectionStart->GetX(), sectionStart->GetY()};
    TG_PNT_2D pe{sectionEnd->GetX(), sectionEnd->GetY()};
    TG_ILE l1{}, l2{};
    if (TG_LINEEQ_ILE(&pb, &pa, &l1) != 0 || TG_LINEEQ_ILE(&pe, &ps, &l2) != 0) return width;
    const double s = std::sin(TG_ANGLE_LINES_RAD(&l1, &l2));
    if (std::fabs(s) <= 1e-7) return width;
    return width / s;
}

FSkewSection::FSkewSection(FEntityWindow* window, TG_DATA_AREA* area, const FPoint& start,
                           const FPoint& end)
    : sectionWindow(window), sectionArea(area),
      sectionStart(start.GetX(), start.GetY(), start.GetZ(), start.theNumber),
      sectionEnd(end.GetX(), end.GetY(), end.GetZ(), end.theNumber) {}

void FSkewSection::ProjectOntoSection(FPoint& point, const FPoint* first, const FPoint* second) {
    ::ProjectOntoSection(sectionWindow != nullptr ? sectionWindow->MessageWindow() : nullptr,
                         &sectionStart, &sectionEnd, point, first, second);
}

double FSkewSection::SectionWidth(const FPoint* a, const FPoint* b, float width) const {
    return ::SectionWidth(&sectionStart, &sectionEnd, a, b, width);
}
