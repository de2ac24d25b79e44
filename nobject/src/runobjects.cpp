// The database side of the run document: the run's preferences, emission object and results
// version, each the first object of its class's extent, made with its defaults when missing.
#include <nobject/runobjects.h>

#include <nobject/dictclasses.h>

#include <appsvc/dberror.h>

#include <odbasics/oderror.h>
#include <odcore/odcallback.h>
#include <odcore/odlockspec.h>

#include <cstring>

namespace {

constexpr const char* kPreferencesModule = "nobject/prefer";
constexpr const char* kEmissionModule = "nobject/trafic";

// The user-defined vehicles a new emission object holds, none of them defined yet.
constexpr int32_t kFirstUserVehicle = 5;
constexpr int32_t kLastUserVehicle = 8;
constexpr int32_t kNoVehicleType = 9;

// The first object of T's extent in base, loaded without lock or watch, one link count held
// for the caller: 0 with object set; OdERR_END_OF_SET (object null) when the extent is empty;
// other failures are reported at line of module and given back.
template <class T, class Extent>
int FindFirst(OdBase* base, T*& object, const char* module, int line) {
    object = nullptr;
    Extent extent(base);
    OdLockSpec noLock;
    OdWatchSpec noWatch;
    const int status = extent.Get(object, 0, OdSTART, &noLock, &noWatch);
    if (object != nullptr) return 0;
    if (status == OdERR_END_OF_SET) return status;
    const int failure = status < 0 ? status : OdERR_END_OF_SET;
    ReportDbError(nullptr, failure, module, line);
    return failure;
}

// Assigns a new object to base and stores it with what it holds. On failure the status is
// reported at line of module and the object released (freed, as nothing else holds it).
int AssignAndStore(OdObject* object, OdBase* base, const char* module, int line) {
    int status = object->Assign(base, nullptr);
    if (status >= 0) status = object->Store(OdDEEP);
    if (status < 0) {
        ReportDbError(nullptr, status, module, line);
        object->Forget();
    }
    return status;
}

}  // namespace

FPreferences* FRunDatabaseObjects::GetRunPreferences(FRunDocument& document) {
    OdBase* base = document.GetBase();
    if (base == nullptr) return nullptr;
    FPreferences* preferences = nullptr;
    const int found = FindFirst<FPreferences, FPreferencesAllSet>(base, preferences,
                                                                  kPreferencesModule, __LINE__);
    if (found != OdERR_END_OF_SET) return preferences;
    preferences = new FPreferences();
    if (AssignAndStore(preferences, base, kPreferencesModule, __LINE__) < 0) return nullptr;
    return preferences;
}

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
        if (AssignAndStore(element, base, kEmissionModule, __LINE__) < 0) continue;
        status = emission->theElements.Append(element, 1);
        if (status < 0) ReportDbError(nullptr, status, kEmissionModule, __LINE__);
        element->Forget();
    }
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
    if (FindFirst<FResultsVersion, FResultsVersionAllSet>(base, version, kPreferencesModule,
                                                          __LINE__) != 0)
        return false;
    const bool current = std::strcmp(version->GetVersion(), FResultsVersion::CurrentVersion()) == 0;
    version->Forget();
    return current;
}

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
        if (status < 0) return status;
        version->Forget();
        return 0;
    }
    if (found != 0) return found;
    version->SetVersion(FResultsVersion::CurrentVersion());
    const int status = version->Store(OdDEEP);
    if (status < 0) ReportDbError(nullptr, status, kPreferencesModule, __LINE__);
    version->Forget();
    return status < 0 ? status : 0;
}

FRunDatabaseObjects& RunDatabaseObjects() {
    static FRunDatabaseObjects objects;
    return objects;
}

FRunObjects* InstallRunObjects() {
    return SetRunObjects(&RunDatabaseObjects());
}
