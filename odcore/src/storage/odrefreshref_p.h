// The look-up of OdBase::RefreshRef for a reader that holds the object's descriptor already.
// Private to src/storage.
#pragma once

#include <odcore/odbase.h>
#include <odcore/odcore_export.h>
#include <odcore/odobjdesc.h>

#include <cstdint>

class OdLocalBucket;

// OdBase::RefreshRef(ref) of database for a caller that registered known, the object manager's
// descriptor of ref's object, through that manager (so that its search for ref would find
// known) and whose reference carries no block yet: the same answers, and the same block and
// class given to known, without searching the manager's descriptors again. Outside a rewrite
// only (running-mode bit 0x2 ignores the descriptor); known may be null. A bucket asking
// (may be null) stands in for the manager's bucket look-up where it is the bucket registered
// for the class searched (OdLocalBucket::IsMapEntryOf, OdRefreshObjRefHeld).
ODCORE_EXPORT int OdRefreshRefKnowing(OdBase* database, OdRef& ref, OdObjDesc* known,
                                      OdLocalBucket* asking = nullptr);

// The extent look-up of a reference's class number keeps, per thread, the current description
// a plain dictionary (OdClassDict's own look-up) gave for it, with the layout mark read before the
// look-up, and gives it again for the same dictionary and number while the mark stands and the
// description is still prepared. On by default; off, every look-up asks the dictionary (tests
// compare the two).
ODCORE_EXPORT void OdSetKeptClassOfNumber(bool on);
// The look-ups of the calling thread that the kept description answered so far.
ODCORE_EXPORT uint64_t OdKeptClassOfNumberAnswers();
