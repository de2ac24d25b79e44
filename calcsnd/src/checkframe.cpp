// The check framework (see calcsnd/checkframe.h): operands and their writers, the report family,
// the error limit, the user break and the closing lines.
#include <calcsnd/checkframe.h>

#include <calcsnd/calcstream.h>

#include <appsvc/dberror.h>
#include <appsvc/format.h>
#include <appsvc/gauge.h>
#include <appsvc/listview.h>
#include <appsvc/rundocument.h>

#include <nobject/dictclasses.h>
#include <nobject/units.h>

#include <odbasics/oderror.h>

#include <ios>
#include <ostream>
#include <sstream>
#include <string>

namespace {

// Collects the findings of an input check as lines of a debug stream, counts them and turns the
// result into pass or fail. RunSuspended drives a run: it builds the check under a Transactor,
// diverts database reports while Check runs, and then calls Finish for the closing lines. A
// typical finding starts with Begin, which writes a string-table text, continues with the operand
// writers for objects and points, and closes with EndError, which flushes the line and counts it.
// All of them write to the one stream the check holds.
constexpr const char* kNullOperand = "<NULL>";
constexpr const char* kUnknownName = "<unknown>";

// The closing lines that have no string-table text.
constexpr const char* kTooManyErrors = "Too many errors found, check terminated";
// The findings that have no string-table text.
constexpr const char* kNotFinite = "Value not finite: ";
constexpr const char* kReceiverBelowGround = "Receiver below ground: ";
constexpr const char* kDatabaseError = "Database error: ";

// The progress dialog of a check runs from 0 to 100 until a stage sets its own range.
constexpr int kGaugeRangeMax = 100;

struct TypeName {
    int32_t code;
    const char* name;
};

// Looked up in this order; a code that is not listed is "unknown".
constexpr TypeName kTypeNames[] = {
    {1, "Receiver"},     {2, "Roadway"},     {3, "Barrier"},    {4, "Building"},
    {5, "Terrain Line"}, {6, "Ground zone"}, {7, "Tree zone"},  {11, "Receiver"},
    {12, "Source"},      {13, "Surface"},    {8, "Image Road"},
};

// Indexed directly by the vehicle type, so the order carries the meaning: 0 is "Automobile" and 8
// is "User vehicle 4". An entry inserted in the middle would rename the ones after it.
constexpr const char* kVehicleNames[] = {
    "Automobile",     "Medium Trucks",  "Heavy Trucks",   "Bus", "Motorcycles", "User vehicle 1",
    "User vehicle 2", "User vehicle 3", "User vehicle 4",
};

constexpr const char* kVolumeTypeNames[] = {"LAeq1h Hourly", "LAeq1h Percent", "Ldn", "Lden"};

template <std::size_t N>
const char* NameAt(const char* const (&names)[N], int32_t index) {
    // N is deduced from the table, so the bound follows when entries are added. The sign is tested
    // before the cast, because a negative index would turn into a huge unsigned number. With the
    // four volume types, 3 gives "Lden" while 4 and -1 give "<unknown>".
    return index >= 0 && static_cast<std::size_t>(index) < N ? names[index] : kUnknownName;
}

// An object's name, or "<NULL>".
std::ostream& WriteNameOrNull(std::ostream& stream, const FPolylineObject* object) {
    return object ? WriteObjectName(stream, object) : stream << kNullOperand;
}

// The point part of a point operand: its name, its number when the name is empty, "<NULL>"
// without a point.
std::ostream& WritePoint(std::ostream& stream, const FPoint* point) {
    if (!point) return stream << kNullOperand;
    OdString name;
    point->GetName(name);
    // Formatted into a local stream first, so that emptiness is judged on the text that would
    // appear, and the number can take its place before anything reaches the real stream.
    std::ostringstream text;
    WriteOdString(text, name);
    if (text.str().empty()) return stream << static_cast<int>(point->theNumber);
    return stream << text.str();
}

}  // namespace

// ---- operands
// ------------------------------------------------------------------------------------

const char* ObjectTypeName(int32_t typeCode) {
    // Codes 1 and 11 both give "Receiver", so a name cannot be turned back into its code.
    for (const TypeName& entry : kTypeNames)
        if (entry.code == typeCode) return entry.name;
    return "unknown";
}

const char* ObjectTypeName(const FPolylineObject* object) {
    return object ? ObjectTypeName(static_cast<int32_t>(object->GetObjectType())) : "unknown";
}

std::ostream& WriteObjectName(std::ostream& stream, const FPolylineObject* object) {
    return FormatObjectName(stream, object);
}

std::ostream& WriteOdString(std::ostream& stream, const OdString& text) {
    return FormatOdString(stream, text);
}

std::ostream& WriteVehicleName(std::ostream& stream, int32_t vehicleType) {
    return stream << NameAt(kVehicleNames, vehicleType);
}

std::ostream& WriteVolumeTypeName(std::ostream& stream, int32_t volumeType) {
    return stream << NameAt(kVolumeTypeNames, volumeType);
}

// Writes for example Barrier 'B1'. A null object gives a bare <NULL>, with neither type nor
// quotes.
std::ostream& operator<<(std::ostream& stream, const FCheckObjectRef& operand) {
    if (!operand.object) return stream << kNullOperand;
    stream << ObjectTypeName(operand.object) << " '";
    return WriteObjectName(stream, operand.object) << '\'';
}

// Object and point are tested for null separately: an unnamed point with number 4 on Main gives
// Main::4, and a missing point gives Main::<NULL>.
std::ostream& operator<<(std::ostream& stream, const FCheckPointRef& operand) {
    WriteNameOrNull(stream, operand.object) << "::";
    return WritePoint(stream, operand.point);
}

// Puts the type in front and quotes the whole pair, as in Roadway 'Main::4'. Unlike the plain
// object operand it keeps this frame when everything is null: unknown '<NULL>::<NULL>'.
std::ostream& operator<<(std::ostream& stream, const FCheckTypedPointRef& operand) {
    stream << ObjectTypeName(operand.object) << " '";
    return stream << FCheckPointRef(operand.object, operand.point) << '\'';
}

// ---- FCheck
// --------------------------------------------------------------------------------------

FCheck::FCheck(FWindow* parent, FRunDocument* document, const char* title, debugstream* stream)
    : stream(stream),
      parent(parent),
      strings(&FStringTable::Program(), kCheckTextBufferSize),
      document(document) {
    // Plain "stream" names the constructor's parameter here, so the member needs this->. A stream
    // passed in stays the caller's; one made here sets ownsStream, and the destructor deletes it.
    if (!this->stream) {
        FListView* view = document ? document->OpenListView() : nullptr;
        this->stream = new debugstream(view);
        ownsStream = true;
        // A view can only have come from a document, so document is not null in this branch.
        if (view) view->SetTextAndTitle(title ? title : "", document->GetTitle());
    }
    // Numbers get one decimal from here on, so 12.34 is written as 12.3. The setting is also
    // applied to a stream the caller passed in.
    this->stream->setf(std::ios::fixed, std::ios::floatfield);
    this->stream->precision(1);
}

FCheck::~FCheck() {
    delete gauge;
    if (ownsStream) delete stream;
}

void FCheck::CountError() {
    ++errorCount;
    hasErrors = true;
}

// Without a gauge there is no way to cancel, so the answer is false. It reads the current gauge
// only; OpenGauge discards the end code together with the old dialog.
bool FCheck::UserBreak() const { return gauge && gauge->GetEndCode() == kGaugeCancelled; }

// Writes the closing lines and returns true only for a check without errors that was not
// cancelled. The line about too many errors does not end the method, so the break or the error
// total still follows it.
bool FCheck::Finish() {
    if (TooManyErrors()) {
        *stream << kTooManyErrors;
        EndLine();
    }
    if (UserBreak()) {
        Begin(kCheckTextUserBreak);
        // Closed as an error, so a cancelled check counts one more even if it had found nothing.
        // The return comes before the "Found" line, so no total is written.
        EndError();
        return false;
    }
    if (HasErrors()) {
        *stream << "Found " << errorCount << " error" << (errorCount == 1 ? " " : "s ")
                << "in input data";
        EndLine();
        return false;
    }
    Begin(kCheckTextSuccess);
    EndLine();
    return true;
}

namespace {

// While a check runs: every database report goes on to the reporter installed before, and an
// error is also written into the check as a finding.
class FCheckDbErrorReporter : public FDbErrorReporter {
public:
    explicit FCheckDbErrorReporter(FCheck& check) : check(check) {}
    int Report(FWindow* owner, int status, const char* source, int line) override {
        // The earlier reporter runs first and its answer is the one returned, so the check only
        // listens in. Without an earlier reporter the answer is 0. Positive statuses go no further
        // than this call.
        const int answer = previous != nullptr ? previous->Report(owner, status, source, line) : 0;
        // The end of a set is an answer about the run, not a failure to read it.
        if (status <= 0 && status != OdERR_END_OF_SET) check.ReportDatabaseError(status, source, line);
        return answer;
    }
    // Filled in after construction, because the earlier reporter is known only once
    // SetDbErrorReporter returns it.
    FDbErrorReporter* previous = nullptr;

private:
    FCheck& check;
};

}  // namespace

bool FCheck::RunSuspended(FRunDocument* document,
                          const std::function<std::unique_ptr<FCheck>()>& makeCheck) {
    // Declared before the check and held to the end of the method, so it outlasts the check. If it
    // is not suspended, no check is made, and the caller gets the same false as for a check that
    // failed.
    Transactor transactor(document, kMsgApplyBeforeInputCheck, kMsgSaveBeforeInputCheck);
    if (!transactor.IsSuspended()) return false;
    std::unique_ptr<FCheck> check = makeCheck ? makeCheck() : nullptr;
    if (!check) return false;
    {
        // The block limits the diversion to Check itself. The earlier reporter goes back in before
        // counting leaves scope, because the installed pointer refers to this local object.
        FCheckDbErrorReporter counting(*check);
        counting.previous = SetDbErrorReporter(&counting);
        check->Check();
        SetDbErrorReporter(counting.previous);
    }
    // Finish has to come before the reset, as it reads the gauge's end code and writes to the
    // check's stream.
    const bool passed = check->Finish();
    // The check and its dialog go before editing resumes.
    check.reset();
    return passed;
}

// Replaces any dialog opened before, so a reference from an earlier call is no longer valid
// afterwards. The check keeps ownership and deletes the dialog in its destructor.
FGaugeDialog& FCheck::OpenGauge(const char* caption) {
    delete gauge;
    // Cleared before the new dialog is made: if its construction throws, the destructor finds null
    // instead of a pointer already deleted.
    gauge = nullptr;
    gauge = new FGaugeDialog(parent, 0, kGaugeRangeMax, caption, kGaugeDialogResource);
    gauge->Create();
    gauge->EnableOk(false);
    gauge->EnableCancel(false);
    gauge->ClearLine1();
    gauge->ClearLine2();
    return *gauge;
}

const char* FCheck::Text(int id) { return strings.Load(id); }

void FCheck::EndLine() { *stream << debugflush; }

// Returns the stream so that the operands can be chained onto the heading in the same statement.
std::ostream& FCheck::Begin(int id) { return *stream << Text(id); }

// Counts one error per line, however many operands it names. Lines that must not fail the check
// end with EndLine instead.
void FCheck::EndError() {
    EndLine();
    CountError();
}

// Without a document the units code is 0. Two decimals apply to this distance only, so 1.5 reads
// 1.50; the previous precision is put back for the numbers that follow.
void FCheck::WriteDistanceTail(double distance) {
    const int units = document ? document->GetUnits() : 0;
    Float32MetersFeet length;
    length = distance;
    const std::streamsize precision = stream->precision(2);
    *stream << " must be more than " << length.GetValue(units) << ' ' << length.UnitText(units)
            << " away.";
    stream->precision(precision);
}

// ---- the report family
// ---------------------------------------------------------------------------

void FCheck::ReportIllegalIntersection(const FCheckObjectRef& a, const FCheckTypedPointRef& b) {
    Begin(kCheckTextIllegalIntersection) << a << " and " << b;
    EndError();
}

void FCheck::ReportIllegalIntersection(const FCheckObjectRef& a, const FCheckObjectRef& b) {
    Begin(kCheckTextIllegalIntersection) << a << " and " << b;
    EndError();
}

void FCheck::ReportIllegalIntersection(const FCheckTypedPointRef& a, const FCheckTypedPointRef& b) {
    Begin(kCheckTextIllegalIntersection) << a << " and " << b;
    EndError();
}

void FCheck::ReportInconsistentIntersection(const FCheckObjectRef& a, const FCheckTypedPointRef& b,
                                            FCheckJoin join) {
    // Any join other than On or With reads " and ".
    const char* word = join == FCheckJoin::On     ? " on "
                       : join == FCheckJoin::With ? " with "
                                                  : " and ";
    Begin(kCheckTextInconsistentIntersection) << a << word << b;
    EndError();
}

void FCheck::ReportInconsistentIntersection(const FCheckTypedPointRef& a,
                                            const FCheckTypedPointRef& b) {
    Begin(kCheckTextInconsistentIntersection) << a << " and " << b;
    EndError();
}

void FCheck::ReportDuplicate(const FCheckObjectRef& a, const FCheckObjectRef& b) {
    Begin(kCheckTextDuplicate) << a << " and " << b;
    EndError();
}

void FCheck::ReportDuplicate(const FCheckTypedPointRef& a, const FCheckTypedPointRef& b) {
    Begin(kCheckTextDuplicate) << a << " and " << b;
    EndError();
}

void FCheck::ReportDegenerateSegment(const FCheckTypedPointRef& a) {
    Begin(kCheckTextDegenerateSegment) << a;
    EndError();
}

void FCheck::ReportSelfIntersection(const FCheckObjectRef& a) {
    Begin(kCheckTextSelfIntersection) << a;
    EndError();
}

void FCheck::ReportAmbiguousPointIntersection(const FCheckObjectRef& a,
                                              const FCheckTypedPointRef& b) {
    Begin(kCheckTextAmbiguousPoint) << a << " with " << b;
    EndError();
}

void FCheck::ReportGradeAboveLimit(const FCheckTypedPointRef& a) {
    Begin(kCheckTextGradeAboveLimit) << a;
    EndError();
}

void FCheck::ReportPerturbationTooHigh(const FCheckTypedPointRef& a, int32_t n) {
    Begin(kCheckTextPerturbationHigh) << a << "  Max # up = " << n;
    EndError();
}

void FCheck::ReportPerturbationTooLow(const FCheckTypedPointRef& a, int32_t n) {
    Begin(kCheckTextPerturbationLow) << a << "  Max # down = " << n;
    EndError();
}

void FCheck::ReportBermOnStructure(const FCheckPointRef& a) {
    Begin(kCheckTextBermOnStructure) << a;
    EndError();
}

void FCheck::ReportBermShieldingList(const FCheckPointRef& a) {
    Begin(kCheckTextBermShielding) << a;
    EndError();
}

void FCheck::ReportStructureBarrierShieldingList(const FCheckPointRef& a) {
    Begin(kCheckTextStructureBarrier) << a;
    EndError();
}

void FCheck::ReportReceiverTooClose(const FCheckObjectRef& a, const FCheckTypedPointRef& b,
                                    double distance) {
    Begin(kCheckTextReceiverTooClose) << a << " and " << b;
    WriteDistanceTail(distance);
    EndError();
}

void FCheck::ReportDegenerateObject(const FCheckObjectRef& a, uint32_t required, uint32_t actual) {
    Begin(kCheckTextDegenerateObject)
        << a << " should have at least " << required << " points, but only has " << actual;
    EndError();
}

void FCheck::ReportTooClose(const FCheckTypedPointRef& a, const FCheckTypedPointRef& b,
                            double distance) {
    Begin(kCheckTextTooClose) << a << " and " << b;
    WriteDistanceTail(distance);
    EndError();
}

void FCheck::ReportBadBarrierLimits(const FCheckObjectRef& a) {
    Begin(kCheckTextBadBarrierLimits) << a;
    EndError();
}

void FCheck::ReportInvalidSegmentHeight(const FCheckTypedPointRef& a) {
    Begin(kCheckTextInvalidHeight) << a;
    EndError();
}

void FCheck::ReportRepeatedVehicle(const FCheckPointRef& a, int32_t vehicleType) {
    // The inner chain is the argument, so heading and point are written before the vehicle name is
    // added to the stream it returns.
    WriteVehicleName(Begin(kCheckTextRepeatedVehicle) << a << " vehicle=", vehicleType);
    EndError();
}

void FCheck::ReportUndefinedVehicle(const FCheckPointRef& a, int32_t vehicleType) {
    WriteVehicleName(Begin(kCheckTextUndefinedVehicle) << a << " vehicle=", vehicleType);
    EndError();
}

void FCheck::ReportBadSpeed(const FCheckPointRef& a, int32_t vehicleType, int32_t volumeType) {
    WriteVehicleName(Begin(kCheckTextBadSpeed) << a << " vehicle=", vehicleType) << " volume=";
    // Begin returned this same stream, so the volume name lands right after " volume=".
    WriteVolumeTypeName(*stream, volumeType);
    EndError();
}

void FCheck::ReportBadVolume(const FCheckPointRef& a, int32_t vehicleType, int32_t volumeType) {
    WriteVehicleName(Begin(kCheckTextBadVolume) << a << " vehicle=", vehicleType) << " volume=";
    WriteVolumeTypeName(*stream, volumeType);
    EndError();
}

void FCheck::ReportBadPercentage(const FCheckPointRef& a, int32_t volumeType) {
    WriteVolumeTypeName(Begin(kCheckTextBadPercentage) << a << " volume=", volumeType);
    EndError();
}

// The heading is a constant without a string-table id, so the line starts on the stream directly
// and not through Begin.
void FCheck::ReportNotFinite(const FCheckObjectRef& a, const char* field) {
    *stream << kNotFinite << a << " field=" << field;
    EndError();
}

void FCheck::ReportNotFinite(const FCheckTypedPointRef& a, const char* field) {
    *stream << kNotFinite << a << " field=" << field;
    EndError();
}

void FCheck::ReportNotFinite(const FCheckPointRef& a, const char* field) {
    *stream << kNotFinite << a << " field=" << field;
    EndError();
}

// The height is written with the stream's one decimal, so -0.04 appears as -0.0.
void FCheck::ReportNegativeReceiverHeight(const FCheckObjectRef& a, float height) {
    *stream << kReceiverBelowGround << a << " height=" << height;
    EndError();
}

void FCheck::ReportDatabaseError(int status, const char* source, int line) {
    // Folds the report into one line. "x 12 \nNot found\n" first becomes "x 12: Not found\n", then
    // the last line break turns into a space and is trimmed. With no explanation, "x 12 \n"
    // becomes "x 12: " and ends as "x 12".
    std::string text = FormatDbError(status, source, line).text;
    // The report's two lines on one: the place, a colon, then the engine's explanation.
    if (const std::size_t end = text.find(" \n"); end != std::string::npos) text.replace(end, 2, ": ");
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    while (!text.empty() && (text.back() == ' ' || text.back() == ':')) text.pop_back();
    *stream << kDatabaseError << text;
    // Kept beside the general count, which EndError raises as well, so one database error adds to
    // both.
    ++databaseErrors;
    EndError();
}

// A warning only: it ends with EndLine, so errorCount stays unchanged and Finish can still report
// success. A null receiver is written with an empty name between the quotes.
void FCheck::ReportReceiverAtOrigin(const FPolylineObject* receiver) {
    OdString name;
    if (receiver) receiver->GetName(name);
    *stream << "Warning:  Receiver \"";
    WriteOdString(*stream, name) << "\" is located at the default coordinate (0,0,0)";
    EndLine();
}
