// What the query code asks of the schema dictionary: the dictionary a database takes its class
// descriptions from, class handles by class id and by name, the first base of a class, its derived
// classes and the derivation test. Every dictionary look-up of generic queries and derived-class
// lists goes through these functions, so that they reach the dictionary in one place.
#pragma once

#include <odtypes/odobjid.h>

class OdBase;
class OdClassDict;
class OdMetaClass;
class OdMetaTypeHandle;
class OdString;

namespace odq {

// The dictionary of the database: its own dictionary, or the database itself when it is a
// dictionary. Null for a null database or one without dictionary.
OdClassDict* DictionaryOf(OdBase* base);

// The handle of a class id: exactly that version, else the current version of the class number;
// application classes first, then the dictionary's own. Null when the dictionary knows neither.
OdMetaTypeHandle* HandleOfClassId(OdBase* base, const OdClassId& classId);

// The handle of the current version of the class of that type name; null when unknown.
OdMetaTypeHandle* HandleOfName(OdBase* base, const OdString& name);

// The class behind a handle, loaded on demand (GetClassPtr with mode, 1 when 0). Null for a null
// handle, the sentinel, a description that cannot be loaded (err has the code) or one that is no
// class (err 0).
OdMetaClass* ClassOfHandle(OdMetaTypeHandle* handle, int& err, short mode = 1);

// The class of the first base relation, or null when there is none: the relation names the root
// object class, or its base can be had neither through its handle nor by its name.
OdMetaClass* FirstBaseOf(OdMetaClass* cls);

// The handle of the class's derived class at position: 0, or -2005 past the last.
int DerivedHandleOf(OdMetaClass* cls, long position, OdMetaTypeHandle*& handle);

// 1 when a base of the class, directly or through its own bases, has that class id; else 0.
int DerivesFrom(OdMetaClass* cls, const OdClassId& baseId);

}  // namespace odq
