// The run's preferences (releasing their default objects, the contour levels) and the results
// version text.
#include <nobject/dictclasses.h>

namespace {

// Bounds of valid contour levels, compared with the stored floats in double.
constexpr double kLevelLimit = 999.9;

// Both bounds are inclusive, and a NaN fails both comparisons and so counts as outside. The float
// is widened to double first, so a stored 999.9f, about 999.90002, lies outside a limit of 999.9.
bool Within(float value, double low, double high) {
    return value >= low && value <= high;
}

// Gives back the one use that held stands for and clears it, so a second call does nothing.
template <class T>
void Release(T*& held) {
    if (held != nullptr) held->Forget();
    held = nullptr;
}

}  // namespace

// ---- FPreferences --------------------------------------------------------------------------------

FPreferences::~FPreferences() {
    // The preferences hold one use of each default object; giving it back, instead of deleting,
    // leaves an object alive for other holders.
    Release(theDefaultBarrier);
    Release(theDefaultRoadway);
    Release(theDefaultTreeZone);
    Release(theDefaultGroundZone);
    Release(theDefaultElevationLine);
    Release(theDefaultBuilding);
    Release(theDefaultContourZone);
    Release(theDefaultTraffic);
}

// Changes the object in memory only; the caller has to store it.
void FPreferences::ResetContourLevels() {
    theAbsoluteContourLevels = FRangeStruct{0.0f, 150.0f, 5.0f};
    theRelativeContourLevels = FRangeStruct{-30.0f, 30.0f, 1.0f};
}

bool FPreferences::IsContourLevelsValid() const {
    const FRangeStruct& absolute = theAbsoluteContourLevels;
    const FRangeStruct& relative = theRelativeContourLevels;
    // The six numbers are tested one by one and not against each other. Only the relative minimum
    // and maximum may be negative.
    return Within(absolute.theMinimum, 0.0, kLevelLimit) &&
           Within(absolute.theMaximum, 0.0, kLevelLimit) &&
           Within(absolute.theStep, 0.0, kLevelLimit) &&
           Within(relative.theStep, 0.0, kLevelLimit) &&
           Within(relative.theMinimum, -kLevelLimit, kLevelLimit) &&
           Within(relative.theMaximum, -kLevelLimit, kLevelLimit);
}

// ---- FResultsVersion -----------------------------------------------------------------------------

const char* FResultsVersion::CurrentVersion() {
    // Stored results count as current only while their text equals this one exactly, so changing
    // it makes existing runs' results out of date.
    return "RKV 2.0";
}

void FResultsVersion::SetVersion(const char* text) {
    theVersionText = OdString(text != nullptr ? text : "");
}

// Never null, so callers can hand it to strcmp unchecked. The text belongs to this object and must
// be copied before the object is released.
const char* FResultsVersion::GetVersion() const {
    const char* text = theVersionText.StrGet();
    return text != nullptr ? text : "";
}
