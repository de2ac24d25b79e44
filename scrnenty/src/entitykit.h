// Small tools shared by the section, barrier-design, line-of-sight, profile and parallel-barrier
// entities: point copies, texts of database strings, kernel list additions and removals, and the
// immediate draw or erase of a set of kernel entities.
#pragma once

#include "scrnenty/entitywindow.h"
#include "scrnenty/scrnenty.h"
#include "scrnenty/skewpoint.h"

#include <appsvc/dberror.h>
#include <appsvc/format.h>
#include <nobject/dictclasses.h>

#include <functional>
#include <initializer_list>
#include <vector>
#include <sstream>
#include <string>
#include <typeinfo>

namespace entitykit {

// to := from (number and coordinates).
inline void CopyPoint(FPoint& to, const FPoint& from) {
    to.theNumber = from.theNumber;
    to.theX = from.GetX();
    to.theY = from.GetY();
    to.theZ = from.GetZ();
}

inline void SetPoint(FPoint& to, double x, double y, double z) {
    to.theX = static_cast<float>(x);
    to.theY = static_cast<float>(y);
    to.theZ = static_cast<float>(z);
}

inline void StoreWorld(const FPoint& point, double world[3]) {
    world[0] = point.GetX();
    world[1] = point.GetY();
    world[2] = point.GetZ();
}

inline std::string Text(const OdString& text) {
    std::ostringstream out;
    FormatOdString(out, text);
    return out.str();
}

// The text of the point's name ("" for plain points) in buffer, as OdStringText gives it for
// GetName's answer. A point of the named class itself is read in place, and one of the classes
// without a name gives "" at once: GetName only makes a new string for the copy into buffer (a
// section labels a point for each of its thousand crossings, a parallel design each surface
// point). Any other class, a derived one included, answers through GetName.
inline const char* PointNameText(const FPoint& point, char (&buffer)[kFormatTextLimit + 1]) {
    const std::type_info& type = typeid(point);
    if (type == typeid(FNamedPoint)) return OdStringText(static_cast<const FNamedPoint&>(point).theName, buffer);
    // The classes without a name of their own answer FPoint's empty one.
    if (type == typeid(FPoint) || type == typeid(RVSurfacePoint)) {
        buffer[0] = '\0';
        return buffer;
    }
    OdString name;
    point.GetName(name);
    return OdStringText(name, buffer);
}

// The point's name ("" for plain points).
inline std::string PointName(const FPoint& point) {
    OdString name;
    point.GetName(name);
    return Text(name);
}

inline FWindow* Owner(FEntityWindow* window) {
    return window != nullptr ? window->MessageWindow() : nullptr;
}

// Adds entity to area's entity list: its position, 0 for a null entity.
inline uint16_t AddEntity(TG_DATA_AREA* area, TG_ENTITY* entity) {
    if (entity == nullptr) return 0;
    return static_cast<uint16_t>(TG_UPDATE_ENTITY_LIST(area, TG_ADD, 0, entity));
}

// Removes entity from area's list (the kernel purges it) and clears pointer and position.
inline void RemoveEntity(TG_DATA_AREA* area, TG_ENTITY*& entity, uint16_t& position) {
    if (entity != nullptr) TG_UPDATE_ENTITY_LIST(area, 2, static_cast<int16_t>(position), entity);
    entity = nullptr;
    position = 0;
}

// With redraw: the existing entities coloured 7 and drawn once (erased on screen).
inline void EraseNow(FEntityWindow* window, TG_DATA_AREA* area, bool redraw,
                     std::initializer_list<TG_ENTITY*> entities) {
    if (!redraw) return;
    for (TG_ENTITY* entity : entities)
        if (entity != nullptr) entity->color = kEraseColour;
    DrawEntitiesNow(window, area, entities);
}

// A text of height 10 with both angles 0.
inline TG_ENTITY* Label(double x, double y, double z, const std::string& text, int16_t colour,
                        const char* layer, const char* ltype) {
    const double at[3] = {x, y, z};
    return FGVSObjectScreenEntity::CreateTextEntity(at, text.c_str(), colour, layer, ltype, 10.0,
                                                    0.0, 0.0);
}

inline TG_ENTITY* Line(const FPoint& a, const FPoint& b, int16_t colour, const char* layer,
                       const char* ltype) {
    return FGVSObjectScreenEntity::CreateLineEntity(a, b, colour, layer, ltype);
}

// Loads through ref; a failure is reported on window's message window (source, line) and gives
// null. Release with ref.Unget.
template <class T, class Ref>
T* Fetch(FEntityWindow* window, Ref& ref, const char* source, int line) {
    T* object = nullptr;
    const int status = ref.Get(object);
    if (status != 0) {
        ReportDbError(Owner(window), status, source, line);
        return nullptr;
    }
    return object;
}

// What one build loads, released in reverse order on every path: the segment's points (a one-point
// object gives one point as both), then the object and any further references. Each failed load
// is reported on the window's message window with the entity's source.
class SegmentLoad {
public:
    // Loads the first point, then (unless secondRef is null) the second. Parts held (non-null
    // members of held, which the caller keeps loaded for the whole build) are taken as they are,
    // neither loaded nor released here.
    SegmentLoad(FEntityWindow* window, const char* source, int line, FPointOnDemand* firstRef,
                FPointOnDemand* secondRef, const FSkewSection::HeldParts* held = nullptr)
        : window(window), source(source), line(line), held(held) {
        first = held != nullptr && held->first != nullptr ? held->first : LoadAlso<FPoint>(*firstRef);
        if (first == nullptr) return;
        if (secondRef == nullptr)
            second = first;
        else
            second = held != nullptr && held->second != nullptr ? held->second : LoadAlso<FPoint>(*secondRef);
    }
    ~SegmentLoad() {
        for (auto it = releases.rbegin(); it != releases.rend(); ++it) (*it)();
    }
    SegmentLoad(const SegmentLoad&) = delete;
    SegmentLoad& operator=(const SegmentLoad&) = delete;

    bool PointsLoaded() const { return first != nullptr && second != nullptr; }
    // Loads the model object: true when it loaded.
    bool LoadObject(FPolylineObjectOnDemand* ref) {
        if (ref != nullptr)
            object = held != nullptr && held->object != nullptr ? held->object : LoadAlso<FPolylineObject>(*ref);
        return object != nullptr;
    }
    // Loads one more object through ref, kept until the end of the build; null on failure.
    template <class T, class Ref>
    T* LoadAlso(Ref& ref) {
        T* loaded = Fetch<T>(window, ref, source, line);
        if (loaded != nullptr) releases.push_back([&ref, loaded] { ref.Unget(loaded); });
        return loaded;
    }

    FPoint* first = nullptr;
    FPoint* second = nullptr;
    FPolylineObject* object = nullptr;

private:
    FEntityWindow* window;
    const char* source;
    int line;
    const FSkewSection::HeldParts* held;
    std::vector<std::function<void()>> releases;
};

}  // namespace entitykit
