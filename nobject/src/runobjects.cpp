// The database side of the run document: the run's preferences, emission object and results
// version, each the first object of its class's extent, made with its defaults when missing.
#include <nobject/runobjects.h>

#include <nobject/dictclasses.h>

#include <appsvc/dberror.h>

#include <odbasics/oderror.h>
#include <odcore/odallset.h>
#include <odcore/odcallback.h>
#include <odcore/odlockspec.h>
#include <odcore/odquery.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Given to ReportDbError as the source of a failure; the results version is reported under this
// name too.
constexpr const char* kPreferencesModule = "nobject/prefer";
constexpr const char* kEmissionModule = "nobject/trafic";
constexpr const char* kLookupModule = "nobject/runobjects";

// The user-defined vehicles a new emission object holds, none of them defined yet.
constexpr int32_t kFirstUserVehicle = 5;
// Inclusive: GetRunEmission makes an element for each of 5, 6, 7 and 8.
constexpr int32_t kLastUserVehicle = 8;
constexpr int32_t kNoVehicleType = 9;

// The first object of T's extent in base, loaded without lock or watch, one link count held
// for the caller: 0 with object set; OdERR_END_OF_SET (object null) when the extent is empty;
// other failures are reported at line of module and given back.
template <class T, class Extent>
int FindFirst(OdBase* base, T*& object, const char* module, int line) {
    // Cleared first, because the test after Get goes by the pointer and not by the status.
    object = nullptr;
    Extent extent(base);
    OdLockSpec noLock;
    OdWatchSpec noWatch;
    const int status = extent.Get(object, 0, OdSTART, &noLock, &noWatch);
    if (object != nullptr) return 0;
    // Not reported, since an empty extent is the normal state of a new run and tells the callers
    // to make the object.
    if (status == OdERR_END_OF_SET) return status;
    // A status that is not negative but came without an object is turned into the end-of-set
    // error. It is reported, yet callers then act as for an empty extent.
    const int failure = status < 0 ? status : OdERR_END_OF_SET;
    ReportDbError(nullptr, failure, module, line);
    return failure;
}

// Assigns a new object to base and stores it with what it holds. On failure the status is
// reported at line of module and the object released (freed, as nothing else holds it).
int AssignAndStore(OdObject* object, OdBase* base, const char* module, int line) {
    // Assign comes first, as an object can only be stored once it belongs to a database. On
    // success the use from its creation stays with the caller.
    int status = object->Assign(base, nullptr);
    if (status >= 0) status = object->Store(OdDEEP);
    if (status < 0) {
        ReportDbError(nullptr, status, module, line);
        // After a failure the caller must not touch the object again.
        object->Forget();
    }
    return status;
}

}  // namespace

// The preferences come back with one use held, which the caller gives back with Forget. Null means
// that the document has no database or that a step failed and was reported.
FPreferences* FRunDatabaseObjects::GetRunPreferences(FRunDocument& document) {
    OdBase* base = document.GetBase();
    if (base == nullptr) return nullptr;
    FPreferences* preferences = nullptr;
    const int found = FindFirst<FPreferences, FPreferencesAllSet>(base, preferences,
                                                                  kPreferencesModule, __LINE__);
    // Only an empty extent leads to a new object. After a read failure preferences is null and is
    // returned as it is, so that no second preferences object is stored beside one that could not
    // be read.
    if (found != OdERR_END_OF_SET) return preferences;
    preferences = new FPreferences();
    if (AssignAndStore(preferences, base, kPreferencesModule, __LINE__) < 0) return nullptr;
    return preferences;
}

// Follows the same rules as GetRunPreferences, but a new emission object needs its vehicle
// elements between Assign and Store, so the two calls are made separately here.
FEmission* FRunDatabaseObjects::GetRunEmission(FRunDocument& document) {
    OdBase* base = document.GetBase();
    if (base == nullptr) return nullptr;
    FEmission* emission = nullptr;
    const int found =
        FindFirst<FEmission, FEmissionAllSet>(base, emission, kEmissionModule, __LINE__);
    if (found != OdERR_END_OF_SET) return emission;
    emission = new FEmission();
    int status = emission->Assign(base, nullptr);
    if (status < 0) {
        ReportDbError(nullptr, status, kEmissionModule, __LINE__);
        emission->Forget();
        return nullptr;
    }
    for (int32_t vehicle = kFirstUserVehicle; vehicle <= kLastUserVehicle; ++vehicle) {
        auto* element = new FEmissionElementStruct();
        element->theVehicleNumber = vehicle;
        element->theValues.theBaseType = kNoVehicleType;
        // A failed element has already been reported and released, so the loop just goes on. The
        // emission object is then stored with fewer than four elements.
        if (AssignAndStore(element, base, kEmissionModule, __LINE__) < 0) continue;
        status = emission->theElements.Append(element, 1);
        // A failed Append is only reported: status is overwritten by the Store below, which alone
        // decides whether the emission object is returned.
        if (status < 0) ReportDbError(nullptr, status, kEmissionModule, __LINE__);
        // Gives back the use from creation, whether or not the list took the element.
        element->Forget();
    }
    // Stored after the loop, so that the filled list is written with the object.
    status = emission->Store(OdDEEP);
    if (status < 0) {
        ReportDbError(nullptr, status, kEmissionModule, __LINE__);
        emission->Forget();
        return nullptr;
    }
    return emission;
}

bool FRunDatabaseObjects::IsCurrentResultsVersion(FRunDocument& document) {
    OdBase* base = document.GetBase();
    if (base == nullptr) return false;
    FResultsVersion* version = nullptr;
    // A missing version and a failed read both count as not current; nothing is created here.
    if (FindFirst<FResultsVersion, FResultsVersionAllSet>(base, version, kPreferencesModule,
                                                          __LINE__) != 0)
        return false;
    // An exact, case-sensitive comparison. It must be done before Forget, because the text belongs
    // to the version object.
    const bool current = std::strcmp(version->GetVersion(), FResultsVersion::CurrentVersion()) == 0;
    version->Forget();
    return current;
}

// Leaves the current text in the database by changing the existing version object or making the
// first one. Returns 0 or a negative status; positive statuses of Store become 0.
int FRunDatabaseObjects::WriteCurrentResultsVersion(FRunDocument& document) {
    OdBase* base = document.GetBase();
    if (base == nullptr) return OdERR_NOT_ASSIGNED;
    FResultsVersion* version = nullptr;
    const int found = FindFirst<FResultsVersion, FResultsVersionAllSet>(
        base, version, kPreferencesModule, __LINE__);
    if (found == OdERR_END_OF_SET) {
        // A new one holds the current text from its construction.
        version = new FResultsVersion();
        const int status = AssignAndStore(version, base, kPreferencesModule, __LINE__);
        // No Forget on this path, since AssignAndStore has already released the object.
        if (status < 0) return status;
        version->Forget();
        return 0;
    }
    // Nothing is held here: FindFirst leaves version null whenever it returns a nonzero status.
    if (found != 0) return found;
    // The existing object is changed instead of adding another, because FindFirst reads only the
    // first of the extent.
    version->SetVersion(FResultsVersion::CurrentVersion());
    const int status = version->Store(OdDEEP);
    if (status < 0) ReportDbError(nullptr, status, kPreferencesModule, __LINE__);
    // The use is given back whether or not the store succeeded.
    version->Forget();
    return status < 0 ? status : 0;
}

bool IsCurrentResultsVersionText(const char* text) {
    return text != nullptr && std::strcmp(text, FResultsVersion::CurrentVersion()) == 0;
}

// Unlike GetRunPreferences it makes nothing when the extent is empty: the caller gets null then,
// as after a failure. A version that is returned has to be released with Forget.
FResultsVersion* FRunDatabaseObjects::GetResultsVersion(FRunDocument& document) {
    OdBase* base = document.GetBase();
    if (base == nullptr) return nullptr;
    FResultsVersion* version = nullptr;
    // The status can be dropped, as version stays null unless an object was loaded and FindFirst
    // has done the reporting.
    FindFirst<FResultsVersion, FResultsVersionAllSet>(base, version, kPreferencesModule, __LINE__);
    return version;
}

void FRunDatabaseObjects::ResultsVersionText(FRunDocument& document, char* buffer,
                                             std::size_t size) {
    // Room for the terminator is needed, so a size of 0 leaves the buffer untouched.
    if (buffer == nullptr || size < 1) return;
    buffer[0] = '\0';
    // Stands when no version object could be had, be it for lack of a database, an empty extent or
    // a failed read.
    const char* text = kOldResultsVersionText;
    FResultsVersion* version = GetResultsVersion(document);
    std::string kept;
    if (version != nullptr) {
        // Copied before Forget, which may free the object and its text; kept has to outlive the
        // memcpy below.
        kept = version->GetVersion();
        version->Forget();
        text = kept.c_str();
    }
    // Cuts the text to fit: for "RKV 2.0" and a size of 4, min(7, 3) copies "RKV" and the
    // terminator takes the fourth byte.
    const std::size_t length = std::min(std::strlen(text), size - 1);
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

// Returns the first object that query finds in extent, with one use held for the caller to give
// back with Forget. Finding nothing gives null without a report, while a failure gives null with
// one. The caller owns all three arguments, and result still holds the matches afterwards.
OdObject* FRunDatabaseObjects::FindByName(OdAllSet* extent, OdBasicQuery* query,
                                          OdObjectSet* result) {
    if (extent == nullptr || query == nullptr || result == nullptr) return nullptr;
    // Matches left from an earlier query must not be taken for this one's.
    result->Clear();
    const int status = extent->Query(query, result, nullptr, nullptr);
    if (status < 0) {
        ReportDbError(nullptr, status, kLookupModule, __LINE__);
        return nullptr;
    }
    if (result->GetNum() == 0) return nullptr;
    OdObject* object = nullptr;
    const int got = result->Get(object, 0, OdSTART, nullptr, nullptr);
    if (object == nullptr) {
        if (got != OdERR_END_OF_SET) ReportDbError(nullptr, got < 0 ? got : OdERR_END_OF_SET,
                                                   kLookupModule, __LINE__);
        return nullptr;
    }
    // Held for the caller: one use of its own, the fetch's use given back to the result.
    object->Remember();
    // Must follow Remember: given back first, the object could be left without any use and be
    // freed.
    result->Unget(object);
    return object;
}

namespace {

// The lookup of one kind: a query of the kind with the condition "name equals", run over the
// kind's extent (the run's, or one made for the call) into a set of lazy references.
template <class Kind, class Query, class ResultSet, class Extent>
Kind* FindKindByName(FRunDocument& document, const char* name, Extent* extent) {
    OdBase* base = document.GetBase();
    if (base == nullptr || name == nullptr) return nullptr;
    // Keeps an extent made for this call alive until the query is done; an extent passed in stays
    // the caller's.
    std::unique_ptr<Extent> own;
    if (extent == nullptr) {
        own = std::make_unique<Extent>(base);
        extent = own.get();
    }
    // This set ends with the call. The object outlives it through the use that FindByName took.
    ResultSet found(base, 0);
    Query query(nullptr, nullptr, 0);
    const int status = query.SetName(OdString(name), 1);
    if (status < 0) {
        ReportDbError(nullptr, status, kLookupModule, __LINE__);
        return nullptr;
    }
    OdObject* object = FRunDatabaseObjects::FindByName(extent, &query, &found);
    if (object == nullptr) return nullptr;
    auto* kind = dynamic_cast<Kind*>(object);
    // An object of another class is of no use to the caller, so its use is given back here instead
    // of being lost with the null result.
    if (kind == nullptr) object->Forget();
    return kind;
}

}  // namespace

// The finders from here to FindTrafficChoiceByName differ only in their types; the query, result
// set and extent must belong to the class being sought. A null extent is allowed and costs a new
// one per call, so a caller with many names to look up does better to pass its own. An object
// found is held for the caller, who releases it with Forget.
FBarrier* FRunDatabaseObjects::FindBarrierByName(FRunDocument& document, const char* name,
                                                 FBarrierAllSet* extent) {
    return FindKindByName<FBarrier, FBarrierQuery, FBarrierOnDemandLSet>(document, name, extent);
}

FBuilding* FRunDatabaseObjects::FindBuildingByName(FRunDocument& document, const char* name,
                                                   FBuildingAllSet* extent) {
    return FindKindByName<FBuilding, FBuildingQuery, FBuildingOnDemandLSet>(document, name,
                                                                            extent);
}

FContourZone* FRunDatabaseObjects::FindContourZoneByName(FRunDocument& document,
                                                         const char* name,
                                                         FContourZoneAllSet* extent) {
    return FindKindByName<FContourZone, FContourZoneQuery, FContourZoneOnDemandLSet>(
        document, name, extent);
}

FGroundZone* FRunDatabaseObjects::FindGroundZoneByName(FRunDocument& document, const char* name,
                                                       FGroundZoneAllSet* extent) {
    return FindKindByName<FGroundZone, FGroundZoneQuery, FGroundZoneOnDemandLSet>(document, name,
                                                                                  extent);
}

FElevationLine* FRunDatabaseObjects::FindElevationLineByName(FRunDocument& document,
                                                             const char* name,
                                                             FElevationLineAllSet* extent) {
    return FindKindByName<FElevationLine, FElevationLineQuery, FElevationLineOnDemandLSet>(
        document, name, extent);
}

FReceiver* FRunDatabaseObjects::FindReceiverByName(FRunDocument& document, const char* name,
                                                   FReceiverAllSet* extent) {
    return FindKindByName<FReceiver, FReceiverQuery, FReceiverOnDemandLSet>(document, name,
                                                                            extent);
}

FRoadway* FRunDatabaseObjects::FindRoadwayByName(FRunDocument& document, const char* name,
                                                 FRoadwayAllSet* extent) {
    return FindKindByName<FRoadway, FRoadwayQuery, FRoadwayOnDemandLSet>(document, name, extent);
}

FTreeZone* FRunDatabaseObjects::FindTreeZoneByName(FRunDocument& document, const char* name,
                                                   FTreeZoneAllSet* extent) {
    return FindKindByName<FTreeZone, FTreeZoneQuery, FTreeZoneOnDemandLSet>(document, name,
                                                                            extent);
}

FTrafficChoice* FRunDatabaseObjects::FindTrafficChoiceByName(FRunDocument& document,
                                                             const char* name,
                                                             FTrafficChoiceAllSet* extent) {
    return FindKindByName<FTrafficChoice, FTrafficChoiceQuery, FTrafficChoiceOnDemandLSet>(
        document, name, extent);
}

// Gives the set's first object under the same terms as FindByName: one use held for the caller,
// null without a report for a null or empty set.
OdObject* FRunDatabaseObjects::FirstObject(OdObjectSet* set) {
    if (set == nullptr || set->GetNum() == 0) return nullptr;
    OdObject* object = nullptr;
    const int status = set->Get(object, 0, OdSTART, nullptr, nullptr);
    if (object == nullptr) {
        if (status != OdERR_END_OF_SET)
            ReportDbError(nullptr, status < 0 ? status : OdERR_END_OF_SET, kLookupModule,
                          __LINE__);
        return nullptr;
    }
    // The caller's use is taken before the set's is given back, so the object is never without
    // one.
    object->Remember();
    set->Unget(object);
    return object;
}

void FRunDatabaseObjects::ForEachInfoText(
    OdObjectSet* set, const std::function<void(const std::string& text)>& add) {
    if (set == nullptr) return;
    // Any nonzero status ends the walk, so a set with no first position never enters the loop.
    int status = set->Seek(0, OdSTART);
    while (status == 0) {
        OdObject* object = nullptr;
        // Offset 0 from the current position reads in place; only the Seek at the end of the loop
        // moves on.
        const int got = set->Get(object, 0, OdCURRENT, nullptr, nullptr);
        if (object == nullptr) {
            // An element that cannot be loaded is reported and skipped, and the walk goes on with
            // the next.
            ReportDbError(nullptr, got < 0 ? got : OdERR_END_OF_SET, kLookupModule, __LINE__);
        } else {
            OdString info;
            object->GetInfo(&info);
            const char* text = info.StrGet();
            // Empty texts are left out, such as that of a road portion without its roadway. The
            // string given to add is a temporary, so the callee must copy what it wants to keep.
            if (text != nullptr && *text != '\0') add(text);
            // Only after add, so the object is in memory while its text is being used.
            set->Unget(object);
        }
        status = set->Seek(1, OdCURRENT);
    }
}

FRunDatabaseObjects& RunDatabaseObjects() {
    // Made on the first call and kept until the program ends, so the pointer that
    // InstallRunObjects registers stays valid.
    static FRunDatabaseObjects objects;
    return objects;
}

FRunObjects* InstallRunObjects() {
    return SetRunObjects(&RunDatabaseObjects());
}
