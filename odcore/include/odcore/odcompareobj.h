// Object comparison: whether one object, stored or in memory, satisfies a query tree. The storage
// manager's OdMgr::CompareObject (declared in odmgr.h, built in src/query/odcompareobj.cpp) reads
// a stored object's record under the caller's lock and watch requests, binds it to the comparison
// arguments and evaluates the tree's root on it; OdGetClassDesc is the class look-up with a
// one-entry cache that the query operations share.
//
// Warnings of OdMgr::CompareObject (the object is left out, the query goes on): 2017 unknown,
// deleted or unstored object (or a record of another identity or class), 2041 locked object, 2201
// unresolved reference to another database (also a moved object now in another database), 2310
// inaccessible object. -2003 or the dictionary's error when the class has no description; the
// evaluation's own errors as they are. A negative status means the result is to be discarded.
//
// Critical sections: 11 of the database's thread manager for an in-process database (the
// database's communication mode 1), otherwise 18; a nested comparison (sub-queries, references)
// enters it again on the same thread. The result-list shortcut and the bookkeeping of the list's
// entries run outside it: a result list belongs to one running query.
#pragma once

#include <odcore/odcore_export.h>

#include <odtypes/odobjid.h>

class OdBase;
class OdMetaType;

// Warnings the comparison folds a failed read into.
inline constexpr int OdWARN_UNSTORED_OBJECTS = 2017;   // "the queried set contains unstored or deleted objects"
inline constexpr int OdWARN_LOCKED_OBJECTS = 2041;     // "the queried set contains locked objects"
inline constexpr int OdWARN_FOREIGN_REFERENCES = 2201; // "query found objects with references to foreign databases which could not be resolved"
inline constexpr int OdWARN_INACCESSIBLE_OBJECTS = 2310;  // "the queried set contains inaccessible objects"

// The local class number of the record a moved object leaves behind (OdPersistentFootPrint).
inline constexpr uint16_t OdFOOTPRINT_CLASS_NUMBER = 99;

// The description of the class id in base's dictionary. With a cached class id that equals id
// (number and version) and a description already given, nothing is looked up (0). Otherwise desc
// becomes null and the class number is looked up: 0 (the cached id, when given, becomes id);
// -2003 when the dictionary knows no description; -2002 without database or dictionary; the
// dictionary's error.
ODCORE_EXPORT int OdGetClassDesc(OdBase* base, const OdClassId& id, OdMetaType*& desc,
                                 OdClassId* cached);
