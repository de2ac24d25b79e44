#pragma once
// The framework of the input checks: FCheck owns the diagnostic stream that a check writes one line
// per finding into (shown in a list window of the run, or the caller's stream), counts the errors,
// stops a check after 50 errors or a Cancel in its progress dialog, and closes it with a summary
// line and a verdict. Beside it the operands of the messages (an object, a point of an object) and
// how they are written, and one report operation per kind of finding with its exact text. What a
// check examines is left to the derived checks (the input check of a run, the parallel-barrier
// check); the plan-geometry tests they share are in checkgeometry.h.
//
// Every report writes one line and ends it with debugflush (the line goes to the list window and
// the stream's buffer is emptied). Every report counts one error, except ReportReceiverAtOrigin,
// which is a warning. Texts come from the program's string table by id; the findings added later
// (values that are not finite, a receiver below ground, a database error met by the check) carry
// their texts here.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>

#include <appsvc/resourcestring.h>

class debugstream;
class FGaugeDialog;
class FPoint;
class FPolylineObject;
class FRunDocument;
class OdString;
struct FWindow;

// String-table ids of the message texts.
inline constexpr int kCheckTextIllegalIntersection = 26013;       // "Illegal intersection: "
inline constexpr int kCheckTextInconsistentIntersection = 26014;  // "Inconsistent intersection: "
inline constexpr int kCheckTextDuplicate = 26015;                 // "Duplicate found: "
inline constexpr int kCheckTextDegenerateSegment = 26016;         // "Degenerate segment: "
inline constexpr int kCheckTextSelfIntersection = 26017;          // "Self Intersection: "
inline constexpr int kCheckTextAmbiguousPoint = 26018;    // "Ambiguous point intersection: "
inline constexpr int kCheckTextGradeAboveLimit = 26019;   // "Grade above limit: "
inline constexpr int kCheckTextPerturbationHigh = 26020;  // "Perturbation too high: "
inline constexpr int kCheckTextPerturbationLow = 26021;   // "Perturbation too low: "
inline constexpr int kCheckTextBermOnStructure = 26022;   // "Berm on structure: "
inline constexpr int kCheckTextBermShielding = 26023;     // "Berm shielding list not empty: "
inline constexpr int kCheckTextStructureBarrier = 26024;  // "Barrier on structure, and ..."
inline constexpr int kCheckTextUserBreak = 26026;         // "User Break"
inline constexpr int kCheckTextSuccess = 26027;           // "Check successful, no errors found"
inline constexpr int kCheckTextReceiverTooClose = 26078;  // "Receiver too close: "
inline constexpr int kCheckTextDegenerateObject = 26079;  // "Degenerate object: "
inline constexpr int kCheckTextTooClose = 26080;          // "Too close: "
inline constexpr int kCheckTextBadBarrierLimits = 26081;  // "Bad Barrier Limits: "
inline constexpr int kCheckTextInvalidHeight = 26082;     // "Invalid Segment Height: "
inline constexpr int kCheckTextRepeatedVehicle = 26083;   // "Repeated Vehicle In Traffic: "
inline constexpr int kCheckTextUndefinedVehicle = 26084;  // "Undefined Vehicle In Traffic: "
inline constexpr int kCheckTextBadSpeed = 26085;          // "Bad traffic speed: "
inline constexpr int kCheckTextBadVolume = 26086;         // "Bad traffic volume: "
inline constexpr int kCheckTextBadPercentage = 26087;     // "Bad traffic percentage: "

// The questions of the editing suspension around a check: an input dialog holds unapplied changes;
// the run must be saved first.
inline constexpr int kMsgApplyBeforeInputCheck = 25654;
inline constexpr int kMsgSaveBeforeInputCheck = 25650;

// A check stops once this many errors have been counted (the message that reaches it is written).
inline constexpr int32_t kCheckErrorLimit = 50;
// Characters of the buffer that loads the message texts.
inline constexpr int kCheckTextBufferSize = 100;

// The phase of one stage of a check: 0 before the stage, 1 while its loop runs, 2 after the loop
// reached its end. A comparison inside a running stage starts its inner walk at the current object,
// so that each pair of that stage's objects is compared once.
class FCheckPhase {
public:
    void Start() { phase = 1; }
    void End() { phase = 2; }
    bool IsRunning() const { return (phase & 1) != 0; }
    int32_t Value() const { return phase; }

private:
    int32_t phase = 0;
};

// Message operands. None owns what it points at.
// One object (may be null): written "<type name> '<name>'", or "<NULL>" without an object.
struct FCheckObjectRef {
    explicit FCheckObjectRef(const FPolylineObject* object) : object(object) {}
    const FPolylineObject* object;
};
// An object and one of its points (either may be null): "<object name>::<point>", where the point
// is its name, or its number (the 16-bit word theNumber, signed) when the name is empty, or
// "<NULL>" without a point; the object's name is "<NULL>" without an object.
struct FCheckPointRef {
    FCheckPointRef(const FPolylineObject* object, const FPoint* point)
        : object(object), point(point) {}
    const FPolylineObject* object;
    const FPoint* point;
};
// As FCheckPointRef, with the object's type in front: "<type name> '<object name>::<point>'". The
// object should not be null; a null one is written with the type name "unknown".
struct FCheckTypedPointRef {
    FCheckTypedPointRef(const FPolylineObject* object, const FPoint* point)
        : object(object), point(point) {}
    const FPolylineObject* object;
    const FPoint* point;
};

std::ostream& operator<<(std::ostream& stream, const FCheckObjectRef& operand);
std::ostream& operator<<(std::ostream& stream, const FCheckPointRef& operand);
std::ostream& operator<<(std::ostream& stream, const FCheckTypedPointRef& operand);

// The name of an object type code (FPolylineObject::GetObjectType): 1 and 11 "Receiver",
// 2 "Roadway", 3 "Barrier", 4 "Building", 5 "Terrain Line", 6 "Ground zone", 7 "Tree zone",
// 8 "Image Road", 12 "Source", 13 "Surface"; "unknown" for every other code (contour zones, DXF
// polylines and parallel-barrier designs among them).
const char* ObjectTypeName(int32_t typeCode);
// The type name of object's type code; "unknown" for null.
const char* ObjectTypeName(const FPolylineObject* object);

// Each writer returns the stream.
// The object's name (its information text, FormatObjectName).
std::ostream& WriteObjectName(std::ostream& stream, const FPolylineObject* object);
// A database string (FormatOdString).
std::ostream& WriteOdString(std::ostream& stream, const OdString& text);
// 0 "Automobile", 1 "Medium Trucks", 2 "Heavy Trucks", 3 "Bus", 4 "Motorcycles",
// 5 .. 8 "User vehicle 1" .. "User vehicle 4"; any other number "<unknown>".
std::ostream& WriteVehicleName(std::ostream& stream, int32_t vehicleType);
// 0 "LAeq1h Hourly", 1 "LAeq1h Percent", 2 "Ldn", 3 "Lden"; any other number "<unknown>".
std::ostream& WriteVolumeTypeName(std::ostream& stream, int32_t volumeType);

// The word between the two operands of an inconsistent intersection.
enum class FCheckJoin { And, On, With };

class FCheck {
public:
    // With a stream the check writes into it and does not own it. Without one it opens a new list
    // window on the document (FRunDocument::OpenListView), makes a stream attached to it, owns the
    // stream, and sets the window's text to title (its caption then shows the run's title and
    // title); without document as well, the stream has no window and its lines are dropped. The
    // stream is set to fixed notation with precision 1. The document's unit system formats the
    // distances (English without document).
    FCheck(FWindow* parent, FRunDocument* document, const char* title, debugstream* stream);
    // Deletes the progress dialog, then the stream when owned.
    virtual ~FCheck();
    FCheck(const FCheck&) = delete;
    FCheck& operator=(const FCheck&) = delete;

    // Runs the derived check's stages.
    virtual void Check() = 0;

    // Error count + 1, hasErrors set.
    void CountError();
    bool HasErrors() const { return hasErrors; }
    int32_t ErrorCount() const { return errorCount; }
    // The error count is 50 or more.
    bool TooManyErrors() const { return errorCount >= kCheckErrorLimit; }
    // There is a progress dialog and its end code is 2 (Cancel).
    bool UserBreak() const;
    // UserBreak or TooManyErrors: the loops of a check leave when this holds.
    bool ShouldStop() const { return UserBreak() || TooManyErrors(); }

    // The closing lines and the verdict, called once after Check:
    //   50 errors or more: "Too many errors found, check terminated";
    //   then on Cancel: "User Break", counted as an error, false;
    //   else with errors: "Found <n> error in input data" (n = 1) or "Found <n> errors in input
    //   data", false;
    //   else "Check successful, no errors found", true.
    bool Finish();

    // Runs a check of the document's run while its editing transaction is suspended (the
    // questions 25654 and 25650): when the suspension is refused, or there is no document, false at
    // once, without making the check (no window, no line). Otherwise makeCheck builds the check,
    // Check and Finish run, the check is destroyed, editing resumes, and Finish's verdict is
    // returned (false when makeCheck gives no check). While Check runs, every database error
    // reported through ReportDbError (status 0 or below, but not the end of a set, -2005) is
    // shown as before and also written as a
    // "Database error: " line that counts as an error, so a check that could not read the run
    // never passes.
    static bool RunSuspended(FRunDocument* document,
                             const std::function<std::unique_ptr<FCheck>()>& makeCheck);

    // ---- the report family: one line each, counted as an error unless said otherwise ----
    // "Illegal intersection: " a, " and ", b.
    void ReportIllegalIntersection(const FCheckObjectRef& a, const FCheckTypedPointRef& b);
    void ReportIllegalIntersection(const FCheckObjectRef& a, const FCheckObjectRef& b);
    void ReportIllegalIntersection(const FCheckTypedPointRef& a, const FCheckTypedPointRef& b);
    // "Inconsistent intersection: " a, " and " (" on ", " with "), b.
    void ReportInconsistentIntersection(const FCheckObjectRef& a, const FCheckTypedPointRef& b,
                                        FCheckJoin join = FCheckJoin::And);
    void ReportInconsistentIntersection(const FCheckTypedPointRef& a, const FCheckTypedPointRef& b);
    // "Duplicate found: " a, " and ", b.
    void ReportDuplicate(const FCheckObjectRef& a, const FCheckObjectRef& b);
    void ReportDuplicate(const FCheckTypedPointRef& a, const FCheckTypedPointRef& b);
    // "Degenerate segment: " a.
    void ReportDegenerateSegment(const FCheckTypedPointRef& a);
    // "Self Intersection: " a.
    void ReportSelfIntersection(const FCheckObjectRef& a);
    // "Ambiguous point intersection: " a, " with ", b.
    void ReportAmbiguousPointIntersection(const FCheckObjectRef& a, const FCheckTypedPointRef& b);
    // "Grade above limit: " a.
    void ReportGradeAboveLimit(const FCheckTypedPointRef& a);
    // "Perturbation too high: " a, "  Max # up = ", n.
    void ReportPerturbationTooHigh(const FCheckTypedPointRef& a, int32_t n);
    // "Perturbation too low: " a, "  Max # down = ", n.
    void ReportPerturbationTooLow(const FCheckTypedPointRef& a, int32_t n);
    // "Berm on structure: " a.
    void ReportBermOnStructure(const FCheckPointRef& a);
    // "Berm shielding list not empty: " a.
    void ReportBermShieldingList(const FCheckPointRef& a);
    // "Barrier on structure, and shielding list empty: " a.
    void ReportStructureBarrierShieldingList(const FCheckPointRef& a);
    // "Receiver too close: " a, " and ", b, " must be more than <d> <unit> away.", where d is
    // distance (feet) kept as a 32-bit length and shown in the document's units with two decimals.
    void ReportReceiverTooClose(const FCheckObjectRef& a, const FCheckTypedPointRef& b,
                                double distance);
    // "Degenerate object: " a, " should have at least ", required, " points, but only has ",
    // actual.
    void ReportDegenerateObject(const FCheckObjectRef& a, uint32_t required, uint32_t actual);
    // "Too close: " a, " and ", b, and the distance as for ReportReceiverTooClose.
    void ReportTooClose(const FCheckTypedPointRef& a, const FCheckTypedPointRef& b,
                        double distance);
    // "Bad Barrier Limits: " a.
    void ReportBadBarrierLimits(const FCheckObjectRef& a);
    // "Invalid Segment Height: " a.
    void ReportInvalidSegmentHeight(const FCheckTypedPointRef& a);
    // "Repeated Vehicle In Traffic: " a, " vehicle=", the vehicle's name.
    void ReportRepeatedVehicle(const FCheckPointRef& a, int32_t vehicleType);
    // "Undefined Vehicle In Traffic: " a, " vehicle=", the vehicle's name.
    void ReportUndefinedVehicle(const FCheckPointRef& a, int32_t vehicleType);
    // "Bad traffic speed: " a, " vehicle=", vehicle, " volume=", the volume type's name.
    void ReportBadSpeed(const FCheckPointRef& a, int32_t vehicleType, int32_t volumeType);
    // "Bad traffic volume: " a, " vehicle=", vehicle, " volume=", the volume type's name.
    void ReportBadVolume(const FCheckPointRef& a, int32_t vehicleType, int32_t volumeType);
    // "Bad traffic percentage: " a, " volume=", the volume type's name.
    void ReportBadPercentage(const FCheckPointRef& a, int32_t volumeType);
    // A warning, not counted: Warning:  Receiver "<name>" is located at the default coordinate
    // (0,0,0) (the receiver's own name; empty for null).
    void ReportReceiverAtOrigin(const FPolylineObject* receiver);
    // "Value not finite: " a, " field=", field: a coordinate, height or number that is NaN or
    // infinite, which no geometry or level can be made of.
    void ReportNotFinite(const FCheckObjectRef& a, const char* field);
    void ReportNotFinite(const FCheckTypedPointRef& a, const char* field);
    void ReportNotFinite(const FCheckPointRef& a, const char* field);
    // "Receiver below ground: " a, " height=", height (the stream's precision): a receiver's
    // height above the ground is below 0.
    void ReportNegativeReceiverHeight(const FCheckObjectRef& a, float height);
    // "Database error: " and the database report of status met at line of source on one line
    // ("DB Error (<status>) at line: <line> of <source>" and the engine's text): the check could
    // not read all of the run, so it cannot pass. RunSuspended reports every database error
    // shown while the check runs this way, whoever met it.
    void ReportDatabaseError(int status, const char* source, int line);
    // The database errors reported so far.
    int32_t DatabaseErrorCount() const { return databaseErrors; }

protected:
    // The derived check's progress dialog: resource 1333, the caption, range 0 to 100, parent the
    // check's parent window; OK and Cancel disabled, both lines empty, shown. Replaces (deletes) a
    // dialog made before; the check owns it.
    FGaugeDialog& OpenGauge(const char* caption);

    FGaugeDialog* Gauge() const { return gauge; }
    FWindow* Parent() const { return parent; }
    FRunDocument* Document() const { return document; }
    debugstream& Stream() const { return *stream; }
    // The string-table text of id ("" when there is none); valid until the next call.
    const char* Text(int id);
    // Ends the line written so far: it goes to the stream's window, the buffer empties.
    void EndLine();

private:
    // Starts a line with the text of id.
    std::ostream& Begin(int id);
    // Ends the line and counts an error.
    void EndError();
    // " must be more than <d> <unit> away." for distance in feet.
    void WriteDistanceTail(double distance);

    debugstream* stream;
    FGaugeDialog* gauge = nullptr;
    FWindow* parent;
    FResourceString strings;
    FRunDocument* document;
    bool ownsStream = false;
    int32_t errorCount = 0;
    int32_t databaseErrors = 0;
    bool hasErrors = false;
};
