// The database side of the run document: the one preferences object, the one emission object
// and the results-format text of a run database, found through their extents and made with their
// defaults when the run has none. FRunDatabaseObjects implements appsvc's FRunObjects; the
// program installs it once at start with InstallRunObjects.
#pragma once

#include <appsvc/rundocument.h>

class OdBase;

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
};

// The process's run objects (they keep no state).
FRunDatabaseObjects& RunDatabaseObjects();

// Installs RunDatabaseObjects() as the run documents' database side (SetRunObjects); returns
// the run objects installed before (may be null).
FRunObjects* InstallRunObjects();
