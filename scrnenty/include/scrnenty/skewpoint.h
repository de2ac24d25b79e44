// Points of a skew section and the geometry that maps plan objects into it. Section coordinates: x
// the station (plan distance in feet from the cut line's start point), y the elevation in feet, z 0.
// FSortedSkewPoint is one point where an object meets the ground; FGroundSkewList keeps them
// ordered by station, and the section's ground line joins them two by two. ProjectOntoSection and
// SectionWidth map a crossing and a width across a segment into the section.
#pragma once

#include <nobject/dictclasses.h>

#include <cstddef>
#include <deque>
#include <iterator>

struct FWindow;

// Tolerance of a section coordinate: |v| x 1e-7 + 1e-7.
double SkewTolerance(double value);

// A point of a section: a copy of the point (in section coordinates) with the type code of the
// object that contributed it. Never stored in a database; owned by the ground list it is added to.
class FSortedSkewPoint : public FPoint {
public:
    // Copies the number and the three coordinates of at; the berm flags and the order key start at
    // false and 0.
    FSortedSkewPoint(const FPoint& at, int objectType, bool flag);

    // Equal when |b.x - a.x| <= tol(a.x) and |b.y - a.y| <= tol(a.y), a being this point (the one
    // already in a list) and b the other. z, the type and the order key play no part.
    bool operator==(const FSortedSkewPoint& other) const;
    // Same station (|a.x - b.x| <= tol(b.x), b being other): less when the order key is smaller.
    // Otherwise less when a.x < b.x - tol(b.x). The elevation plays no part.
    bool operator<(const FSortedSkewPoint& other) const;

    int32_t objectType;        // FObjectTypeCode of the object that contributed the point
    bool constructionFlag;     // given to the constructor; the section builders give false
    bool bermStart = false;    // set by the plan view's own section lists only
    bool bermEnd = false;
    int32_t orderKey = 0;      // breaks ties between points of one station
};

// The sorted ground list of a section. It owns its points and deletes them when emptied or
// destroyed.
class FGroundSkewList {
public:
    FGroundSkewList() = default;
    ~FGroundSkewList() { Flush(); }
    FGroundSkewList(const FGroundSkewList&) = delete;
    FGroundSkewList& operator=(const FGroundSkewList&) = delete;

    // Inserts point before the first element that is not less than it, so among points equal in
    // station and order key the one added last comes first. The list takes the point; its station
    // and order key are read as it is added and must not change while it is in the list.
    void Add(FSortedSkewPoint* point);
    // Adds first and then second as two Adds do, when the two have one station and one order key
    // (second then comes just before first); the place is found once. Points of different
    // stations or keys are added one by one.
    void AddPair(FSortedSkewPoint* first, FSortedSkewPoint* second);
    // Deletes every point.
    void Flush();
    bool IsEmpty() const { return entries.empty(); }
    std::size_t Count() const { return entries.size(); }
    // The points in their order, as a range of FSortedSkewPoint* (begin, end, size).
    class PointRange;
    PointRange Points() const;

private:
    // Where a point of station x and order key key goes: after the last point, counted from the
    // back, that is less than it (0 when none is).
    std::size_t PlaceFromTheBack(double x, int32_t key) const;
    // Where Add puts a point of station x and order key key.
    std::size_t PlaceOf(double x, int32_t key) const;
    // Notes a new point's station and key in the smallest ones; wasEmpty: it is the first.
    void NoteLowest(double x, int32_t key, bool wasEmpty);
    // Puts point, of station x and order key key, at index at of the three lists.
    void Insert(std::size_t at, FSortedSkewPoint* point, double x, int32_t key);

public:
    // A point with its station and order key: the walk compares these without reaching every
    // point through its pointer, and one insertion places all three.
    struct Entry {
        double station;
        FSortedSkewPoint* point;
        int32_t key;
    };

private:
    // Double-ended: a section adds its points in any order, each one walking the list from the
    // back, and a section walked against its direction puts every point at the front, which a
    // deque does without moving the points already there.
    std::deque<Entry> entries;
    // Whether the stations stand in ascending order (no station above the one after it, none
    // unordered): the points were placed so, with neither their tolerances nor their keys nor a
    // station that is not a number putting one out of order.
    bool ascending = true;
    // The smallest station (x) and the smallest order key in the list; meaningless while it is
    // empty.
    double lowestStation = 0.0;
    int32_t lowestKey = 0;
};

// The ground list's points in their order: iterators give the FSortedSkewPoint* of each entry.
class FGroundSkewList::PointRange {
public:
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = FSortedSkewPoint*;
        using difference_type = std::ptrdiff_t;
        using pointer = FSortedSkewPoint* const*;
        using reference = FSortedSkewPoint* const&;
        iterator() = default;
        explicit iterator(std::deque<Entry>::const_iterator at) : at(at) {}
        reference operator*() const { return at->point; }
        iterator& operator++() {
            ++at;
            return *this;
        }
        iterator operator++(int) {
            iterator before = *this;
            ++at;
            return before;
        }
        bool operator==(const iterator& other) const { return at == other.at; }
        bool operator!=(const iterator& other) const { return at != other.at; }

    private:
        std::deque<Entry>::const_iterator at;
    };
    using const_iterator = iterator;
    explicit PointRange(const std::deque<Entry>& entries) : entries(&entries) {}
    iterator begin() const { return iterator(entries->begin()); }
    iterator end() const { return iterator(entries->end()); }
    std::size_t size() const { return entries->size(); }
    bool empty() const { return entries->empty(); }

private:
    const std::deque<Entry>* entries;
};

inline FGroundSkewList::PointRange FGroundSkewList::Points() const { return PointRange(entries); }

// Text of the warning shown when a crossed segment never meets the vertical plane of the section.
inline constexpr int kSkewParallelSegmentString = 25037;

// Maps the plan position (x0, y0) held in point into section coordinates, in place: x := the plan
// distance from the section start to (x0, y0), z := 0, y := the elevation at which the 3-D line
// through second and first meets the vertical plane through the section end, the section start
// (both at z 0) and (x0, y0, 10). y := first's z when the two points coincide, and also when the
// line never meets the plane; the latter shows string 25037 under "Warning" owned by window.
void ProjectOntoSection(FWindow* window, const FPoint* sectionStart, const FPoint* sectionEnd,
                        FPoint& point, const FPoint* first, const FPoint* second);

// The width that an object of the given width across the plan line a-b occupies along the section
// line: width / sin(angle between the two lines), or width itself when |sin| <= 1e-7 (or when
// either line has no direction).
double SectionWidth(const FPoint* sectionStart, const FPoint* sectionEnd, const FPoint* a,
                    const FPoint* b, float width);

class FEntityWindow;
struct TG_DATA_AREA;

// The section a skew drawing shows: the cut line's two plan points, the data area the section's
// kernel entities go into and the window that owns its messages. The skew drawing data of the
// user interface is one; the skew entities build through it.
class FSkewSection {
public:
    FSkewSection(FEntityWindow* window, TG_DATA_AREA* area, const FPoint& start, const FPoint& end);
    virtual ~FSkewSection() = default;
    FSkewSection(const FSkewSection&) = delete;
    FSkewSection& operator=(const FSkewSection&) = delete;

    FEntityWindow* SectionWindow() const { return sectionWindow; }
    TG_DATA_AREA* SectionArea() const { return sectionArea; }
    const FPoint& SectionStart() const { return sectionStart; }
    const FPoint& SectionEnd() const { return sectionEnd; }

    // ProjectOntoSection and SectionWidth with this section's cut line (warnings owned by the
    // section window's message window).
    void ProjectOntoSection(FPoint& point, const FPoint* first, const FPoint* second);
    double SectionWidth(const FPoint* a, const FPoint* b, float width) const;

    // The loaded parts of the crossing whose entity is being built, offered by a builder that
    // loaded them and holds them for the whole build of that one entity: its build takes them
    // instead of loading its references again. A part left null is loaded as usual.
    struct HeldParts {
        const void* entity = nullptr;  // the entity being built
        FPoint* first = nullptr;
        FPoint* second = nullptr;
        FPolylineObject* object = nullptr;
    };
    void OfferHeldParts(const HeldParts& parts) { held = parts; }
    void WithdrawHeldParts() { held = HeldParts{}; }
    // The parts offered for entity; null when none are offered for it.
    const HeldParts* Held(const void* entity) const {
        return entity != nullptr && held.entity == entity ? &held : nullptr;
    }

protected:
    void SetSectionArea(TG_DATA_AREA* area) { sectionArea = area; }
    void SetSectionWindow(FEntityWindow* window) { sectionWindow = window; }

private:
    FEntityWindow* sectionWindow;
    TG_DATA_AREA* sectionArea;
    FPoint sectionStart;
    FPoint sectionEnd;
    HeldParts held;
};
