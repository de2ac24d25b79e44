// The database side of the run document: the one preferences object, the one emission object
// and the results-format text of a run database, found through their extents and made with their
// defaults when the run has none; the lookups of input objects by name, the first object of a set
// and the names of a set's objects. FRunDatabaseObjects implements appsvc's FRunObjects; the
// program installs it once at start with InstallRunObjects.
//
// Every object returned is held for the caller (one use), who ends it with OdObject::Forget; a
// null result needs no release. Database errors are reported with ReportDbError (no owner) and
// give null.
#pragma once

#include <appsvc/rundocument.h>

#include <cstddef>
#include <functional>
#include <string>

class OdAllSet;
class OdBase;
class OdBasicQuery;
class OdObject;
class OdObjectSet;
class FResultsVersion;
class FBarrier;
class FBuilding;
class FContourZone;
class FGroundZone;
class FElevationLine;
class FReceiver;
class FRoadway;
class FTreeZone;
class FTrafficChoice;
class FBarrierAllSet;
class FBuildingAllSet;
class FContourZoneAllSet;
class FGroundZoneAllSet;
class FElevationLineAllSet;
class FReceiverAllSet;
class FRoadwayAllSet;
class FTreeZoneAllSet;
class FTrafficChoiceAllSet;

// The description of a run without a results-format text.
inline constexpr const char* kOldResultsVersionText = "RKV 1.0e or earlier";
// True when text is exactly the current results-format text, "RKV 2.0" (letter case counts).
bool IsCurrentResultsVersionText(const char* text);

class FRunDatabaseObjects : public FRunObjects {
public:
    // The first FPreferences of the document's database, loaded without lock or watch and held
    // for the caller (one link count, given back with OdObject::Forget). A run without one gets a
    // new one with the defaults, assigned to the database and stored (depth 3) at once: inside
    // the run's editing transaction it is written when that commits. Null without database or
    // after a failure, reported with ReportDbError (nobject/prefer); nothing half-made is kept.
    FPreferences* GetRunPreferences(FRunDocument& document) override;
    // The same for FEmission; a new one is named "emission" and holds four stored elements, the
    // user-defined vehicles 5, 6, 7 and 8, each with base type 9 (not defined); an element that
    // cannot be stored or appended is reported and left out. A failed load of the existing one,
    // or a new one that cannot be assigned or stored, is reported (nobject/trafic) and gives null
    // (elements already stored stay with the editing transaction, to be committed or aborted).
    FEmission* GetRunEmission(FRunDocument& document) override;
    // True when the run's FResultsVersion holds FResultsVersion::CurrentVersion(); false without
    // one, without database, or when it cannot be read (reported).
    bool IsCurrentResultsVersion(FRunDocument& document) override;
    // Writes the current text into the run's FResultsVersion (made when absent) and stores it.
    // 0, -2012 without database, else the status (reported
    // with ReportDbError, nobject/prefer).
    int WriteCurrentResultsVersion(FRunDocument& document) override;

    // The run's FResultsVersion, or null when it has none (or after a reported error).
    FResultsVersion* GetResultsVersion(FRunDocument& document);
    // Fills buffer (size characters with the terminating zero) with the run's results-format
    // text, kOldResultsVersionText without one; a longer text is cut to size - 1 characters.
    // Nothing for a null buffer or a size below 1.
    void ResultsVersionText(FRunDocument& document, char* buffer, std::size_t size);
    // Marks the run's results as written by this version: WriteCurrentResultsVersion.
    int MarkResultsVersion(FRunDocument& document) { return WriteCurrentResultsVersion(document); }

    // The first object query finds in extent, put into result (cleared first), held for the
    // caller; null when any of the three is missing, when nothing is found (no message) and after
    // a reported query error.
    static OdObject* FindByName(OdAllSet* extent, OdBasicQuery* query, OdObjectSet* result);
    // The object of that kind whose name equals name (the first the query answers when several
    // share it), or null. extent: the kind's extent of the run, or null for one made on the
    // document's database for the call.
    FBarrier* FindBarrierByName(FRunDocument& document, const char* name,
                                FBarrierAllSet* extent = nullptr);
    FBuilding* FindBuildingByName(FRunDocument& document, const char* name,
                                  FBuildingAllSet* extent = nullptr);
    FContourZone* FindContourZoneByName(FRunDocument& document, const char* name,
                                        FContourZoneAllSet* extent = nullptr);
    FGroundZone* FindGroundZoneByName(FRunDocument& document, const char* name,
                                      FGroundZoneAllSet* extent = nullptr);
    FElevationLine* FindElevationLineByName(FRunDocument& document, const char* name,
                                            FElevationLineAllSet* extent = nullptr);
    FReceiver* FindReceiverByName(FRunDocument& document, const char* name,
                                  FReceiverAllSet* extent = nullptr);
    FRoadway* FindRoadwayByName(FRunDocument& document, const char* name,
                                FRoadwayAllSet* extent = nullptr);
    FTreeZone* FindTreeZoneByName(FRunDocument& document, const char* name,
                                  FTreeZoneAllSet* extent = nullptr);
    FTrafficChoice* FindTrafficChoiceByName(FRunDocument& document, const char* name,
                                            FTrafficChoiceAllSet* extent = nullptr);

    // The first object of a set or extent, held for the caller; null for a missing or empty set.
    static OdObject* FirstObject(OdObjectSet* set);
    // Hands the information text (OdObject::GetInfo: the name of an input object) of every object
    // of set, in set order, to add; empty texts are left out. A get error is reported and the walk
    // goes on; a seek error ends it. Nothing for a missing set.
    static void ForEachInfoText(OdObjectSet* set,
                                const std::function<void(const std::string& text)>& add);
};

// The process's run objects (they keep no state).
FRunDatabaseObjects& RunDatabaseObjects();

// Installs RunDatabaseObjects() as the run documents' database side (SetRunObjects); returns
// the run objects installed before (may be null).
FRunObjects* InstallRunObjects();
