// The user a maintenance run carries from its read-only look at a database into the open that
// marks the data file (src/storage/odmaint.cpp). That open cannot look users up, since their
// extent and indexes are what the run rebuilds, so its log-in step takes the user over instead.
// Under authorization that open marks the file only for a user carried here (OdLocalAdmin's
// open of the data file refuses otherwise with -2309).
#pragma once

#include <odtypes/odobjid.h>
#include <odtypes/odstring.h>

#include <cstdint>
#include <vector>

class OdAdmin;
class OdBase;

// The log-in step of an open: with a user carried for this handle, records it as the current
// user of the administration object (0, or -2309 when that fails); 1 when nothing is carried.
int OdTakeCarriedUser(const OdBase* base, OdAdmin* admin);

// Carries a user into the opens of one handle on this thread while it lives (none when id is 0).
class OdCarriedUser {
public:
    OdCarriedUser(const OdBase& base, const OdString& loginName, int16_t userId);
    ~OdCarriedUser();
    OdCarriedUser(const OdCarriedUser&) = delete;
    OdCarriedUser& operator=(const OdCarriedUser&) = delete;
    // True once an open of the handle took the user over; cleared by Reset.
    bool Taken() const;
    void Reset();
    // The innermost user carried for base on this thread, when it names a user; else null.
    static const OdCarriedUser* Find(const OdBase& base);
    const OdString& LoginName() const { return loginName; }
    int16_t UserId() const { return userId; }

private:
    friend int OdTakeCarriedUser(const OdBase* base, OdAdmin* admin);
    const OdBase* base;
    OdString loginName;
    int16_t userId;
    bool taken = false;
    OdCarriedUser* previous;
};


// The identities in the all-objects extent that a rewrite's read-only look found, carried into
// the run (reorganisation, reindex) on this thread while it lives. The run compares them with
// the extent it rebuilt and reports every object it could not carry over.
class OdCarriedExtent {
public:
    OdCarriedExtent(const OdBase& base, std::vector<OdObjId> identities);
    ~OdCarriedExtent();
    OdCarriedExtent(const OdCarriedExtent&) = delete;
    OdCarriedExtent& operator=(const OdCarriedExtent&) = delete;
    // The innermost identities carried for base on this thread, or null.
    static const std::vector<OdObjId>* Find(const OdBase& base);

private:
    const OdBase* base;
    std::vector<OdObjId> identities;
    OdCarriedExtent* previous;
};
