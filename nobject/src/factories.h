// Numbering of new input objects and of their points by the run's preferences: the room left in
// a counter, the store of the preferences after counting, names with their number, and the point
// of an object's own set that a new point may copy.
#pragma once

#include <nobject/dictclasses.h>

#include <cstdint>

// Report sources of the factories (the preferences) and of the objects' own NewPoint.
inline constexpr const char* kPreferencesSource = "nobject/prefer";
inline constexpr const char* kObjectSource = "nobject/fobject";

// The highest number a 16-bit counter gives.
inline constexpr int16_t kLastNumber = 32767;

// True when counter can give one more number (it lies in 0 to 32766). Otherwise (full, or
// wrapped to negative by an older writer) the user is told that no more things (a plural noun:
// "receivers", "barrier points") can be numbered in this run, and false.
bool CounterHasRoom(int16_t counter, const char* things);

// Stores preferences with depth 3; a failure is reported at line of source.
void StorePreferences(FPreferences& preferences, const char* source, int line);

// Reports status (nobject/prefer, line) for a new traffic definition that failed, deletes the
// flow records it stored and releases it.
void AbandonTraffic(FTrafficChoice* traffic, int status, int line);

// Appends separator and the decimal number to name: 0, or -2002 when the name would grow
// longer than a string holds (the name then stays as it was).
int AppendNumber(OdString& name, int number, const char* separator = "");

// AppendNumber whose failure is reported (source, line); the object keeps its name unnumbered.
void NameNumbered(OdString& name, int number, const char* separator, const char* source,
                  int line);

// source as a Point when it is one of the elements of points, else null.
template <class Point>
Point* OwnPoint(FPointOnDemandLSet& points, FPoint* source) {
    auto* point = dynamic_cast<Point*>(source);
    return point && points.Find(point) == 0 ? point : nullptr;
}

// The common steps of a NewPoint: made (a new point, or null) is numbered from counter, named
// with the number when named, and preferences are stored (reported as nobject/fobject). The
// caller has checked the counter's room.
template <class Point>
Point* NumberPoint(FPreferences& preferences, int16_t& counter, Point* made, bool named) {
    if (!made) return nullptr;
    made->theNumber = ++counter;
    if constexpr (requires { made->theName; }) {
        if (named) NameNumbered(made->theName, counter, "", kObjectSource, __LINE__);
    }
    StorePreferences(preferences, kObjectSource, __LINE__);
    return made;
}
