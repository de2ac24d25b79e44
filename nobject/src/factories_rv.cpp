// The preferences as the factory of parallel-barrier objects: cross sections, analysis locations,
// roadways and designs, numbered from their own counters and tied to their design.
#include "factories.h"

#include <appsvc/dberror.h>
#include <odcore/odcallback.h>

namespace {

// Report lines of the parallel-barrier factories.
constexpr int kLineNewRVSurface = 611;
// These are fixed numbers rather than __LINE__, so a failure keeps the same reported line when
// code in this file moves.
constexpr int kLineNewRVReceiver = 637;
constexpr int kLineRVSourceTrafficAssign = 668;
constexpr int kLineNewRVSource = 682;
constexpr int kLineNewRVReceiverCopy = 709;
constexpr int kLineNewRVSourceCopy = 738;
constexpr int kLineNewRVDesign = 768;
constexpr int kLineDesignPointAssign = 785;
constexpr int kLineDesignPointAppend = 790;
constexpr int kLineDesignPointStore = 795;

// What the counter's number becomes on the new object besides its name.
enum class Numbering { NameOnly, NameAndNumber };

// The common steps after making: count, store the preferences, append separator and the number
// to the name, set the number member when asked and point the object at design when given.
template <class T>
T* NumberedInDesign(FPreferences& preferences, int16_t& counter, T* made, int line,
                    RVDesign* design, Numbering numbering, const char* separator = "") {
    // The counter goes up before the preferences are stored, so the stored copy already includes
    // this number. A failed store or naming is only reported: the number stays used and the object
    // is still returned.
    ++counter;
    StorePreferences(preferences, kPreferencesSource, line);
    NameNumbered(made->theName, counter, separator, kPreferencesSource, line);
    // The member is tested at compile time, so the template also accepts classes without a number.
    if constexpr (requires { made->theNumber; }) {
        if (numbering == Numbering::NameAndNumber) made->theNumber = counter;
    }
    // Without a design given, a copied object keeps the design reference that its copy constructor
    // took from the source.
    if (design) made->theDesign.SetReference(design, 0);
    return made;
}

void ReportPreferencesError(int status, int line) {
    if (status < 0) ReportDbError(nullptr, status, kPreferencesSource, line);
}

}  // namespace

RVSurface* FPreferences::NewRVSurface(RVDesign* design, RVSurface* source) {
    // The room is checked before anything is made. A counter at 32766 still gives 32767; the next
    // call is refused, as one more step would not fit in 16 bits.
    if (!CounterHasRoom(theRVSurfaceCounter, "parallel-barrier cross sections")) return nullptr;
    auto* made = source ? new RVSurface(*source) : new RVSurface();
    return NumberedInDesign(*this, theRVSurfaceCounter, made, kLineNewRVSurface, design,
                            Numbering::NameOnly);
}

RVReceiver* FPreferences::NewRVReceiver(RVDesign* design, RVReceiver* source) {
    if (!CounterHasRoom(theRVReceiverCounter, "analysis locations")) return nullptr;
    auto* made = source ? new RVReceiver(*source) : new RVReceiver();
    return NumberedInDesign(*this, theRVReceiverCounter, made, kLineNewRVReceiver, design,
                            Numbering::NameAndNumber);
}

RVSource* FPreferences::NewRVSource(RVDesign* design, RVSource* source) {
    return NewRVSource(design, source, FRecordCopyStore::Standard());
}

// The traffic definition is made, assigned and referenced before the roadway is counted, so a
// failure on the way returns null without using up a roadway number.
RVSource* FPreferences::NewRVSource(RVDesign* design, RVSource* source, FRecordCopyStore& store) {
    if (!CounterHasRoom(theRVSourceCounter, "parallel-barrier roadways")) return nullptr;
    // The copy constructor gives the copy its own traffic definition, so store is not used on this
    // path.
    if (source) {
        return NumberedInDesign(*this, theRVSourceCounter, new RVSource(*source),
                                kLineNewRVSource, design, Numbering::NameAndNumber);
    }
    // A new roadway with a private traffic definition of its own; the caller's store of the
    // roadway (depth 3) writes it.
    FTrafficChoice* traffic = NewTrafficChoice(nullptr, store);
    if (!traffic) return nullptr;
    traffic->thePrivate = 1;
    // Any nonzero status counts as failure here, while SetReference below fails only with a
    // negative one.
    const int status = store.AssignRecord(*traffic, GetBase());
    if (status != 0) {
        AbandonTraffic(traffic, status, kLineRVSourceTrafficAssign);
        return nullptr;
    }
    auto* made = new RVSource();
    const int referenced = made->theTrafficChoice.SetReference(traffic, 1);
    if (referenced < 0) {
        made->Forget();
        AbandonTraffic(traffic, referenced, kLineRVSourceTrafficAssign);
        return nullptr;
    }
    // The roadway's reference now holds the traffic definition, so the hold from its making is
    // given up.
    traffic->Forget();
    return NumberedInDesign(*this, theRVSourceCounter, made, kLineNewRVSource, design,
                            Numbering::NameAndNumber);
}

// Only the receiver's name is taken over, not its position. With a receiver named "R1" and the
// counter at 4, the result is named "R1-5" and numbered 5.
RVReceiver* FPreferences::NewRVReceiverCopy(RVDesign* design, FReceiver* receiver) {
    if (!CounterHasRoom(theRVReceiverCounter, "analysis locations")) return nullptr;
    return NumberedInDesign(*this, theRVReceiverCounter, new RVReceiver(receiver),
                            kLineNewRVReceiverCopy, design, Numbering::NameAndNumber, "-");
}

RVSource* FPreferences::NewRVSourceCopy(RVDesign* design, FRoadway* roadway, FRoadPoint* point) {
    if (!CounterHasRoom(theRVSourceCounter, "parallel-barrier roadways")) return nullptr;
    // The name comes from the roadway, pavement and traffic from the point. If either is missing,
    // a default roadway is made and still numbered.
    auto* made = roadway && point ? new RVSource(roadway, point) : new RVSource();
    return NumberedInDesign(*this, theRVSourceCounter, made, kLineNewRVSourceCopy, design,
                            Numbering::NameAndNumber, "-");
}

// A copied design already has its source's points, so first and second are appended behind them.
RVDesign* FPreferences::NewRVDesign(FPoint* first, FPoint* second, RVDesign* source) {
    if (!CounterHasRoom(theRVDesignCounter, "parallel-barrier designs")) return nullptr;
    auto* made = source ? new RVDesign(*source) : new RVDesign();
    ++theRVDesignCounter;
    StorePreferences(*this, kPreferencesSource, kLineNewRVDesign);
    NameNumbered(made->theName, theRVDesignCounter, "", kPreferencesSource, kLineNewRVDesign);
    // The caller's own points are put in, not copies. Each is assigned to the database before it
    // is appended and stored; a failed step is reported and the next still runs. Only the points
    // are stored here, not the design.
    for (FPoint* point : {first, second}) {
        if (!point) continue;
        ReportPreferencesError(point->Assign(GetBase()), kLineDesignPointAssign);
        ReportPreferencesError(made->thePoints.Append(point, 0), kLineDesignPointAppend);
        ReportPreferencesError(point->Store(OdDEEP), kLineDesignPointStore);
    }
    return made;
}
