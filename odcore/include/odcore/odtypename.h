// Descriptions, objects and sets by type name, for programs that know a class only by its name.
// The descriptions of lazy references and sets are named after the element class N:
//   lazy reference to N                          N + "OnDemand"
//   set of persistent objects of N, type 1/2/3   N + "Indirect" + "CSet" / "LSet" / "HSet"
//   set of embedded objects or basic values N    N + "CSet" / "LSet" / "HSet"
//   set of lazy references to N                  N + "OnDemand" + "CSet" / "LSet" / "HSet"
// Every look-up goes through the database's dictionary (OdClassDict::Get by name) and answers
// null when the database has none, the name is unknown or the description is of another kind;
// the set look-ups also for a set type other than 1, 2, 3. The creating operations are the
// static Make of OdObject, OdOnDemand, OdObjectSet and OdSet.
#pragma once

#include <odcore/odcore_export.h>
#include <odcore/odset.h>

#include <odtypes/odobjid.h>
#include <odtypes/odstring.h>

class OdBase;
class OdMetaType;
class OdMetaClass;
class OdMetaPersClass;
class OdMetaNonPersClass;
class OdMetaOnDemand;
class OdMetaPersClassSet;
class OdMetaNonPersClassSet;
class OdMetaOnDemandSet;

// The suffix of a set type: "CSet", "LSet", "HSet"; null for another set type.
ODCORE_EXPORT const char* OdSetSuffix(OdSetType type);

ODCORE_EXPORT OdMetaType* GetMetaType(OdBase* base, const OdString& name);
ODCORE_EXPORT OdMetaClass* GetMetaClass(OdBase* base, const OdString& name);
ODCORE_EXPORT OdMetaPersClass* GetMetaPersClass(OdBase* base, const OdString& name);
ODCORE_EXPORT OdMetaNonPersClass* GetMetaNonPersClass(OdBase* base, const OdString& name);
// name + "OnDemand".
ODCORE_EXPORT OdMetaOnDemand* GetMetaOnDemand(OdBase* base, const OdString& name);
// name + "Indirect" + suffix.
ODCORE_EXPORT OdMetaPersClassSet* GetMetaPersClassSet(OdBase* base, const OdString& name,
                                                      OdSetType type);
// name + suffix.
ODCORE_EXPORT OdMetaNonPersClassSet* GetMetaNonPersClassSet(OdBase* base, const OdString& name,
                                                            OdSetType type);
// name + "OnDemand" + suffix.
ODCORE_EXPORT OdMetaOnDemandSet* GetMetaOnDemandSet(OdBase* base, const OdString& name,
                                                    OdSetType type);
// The class id of the named description (the invalid class id when it has no handle);
// OdNoClassId without dictionary or for an unknown name.
ODCORE_EXPORT OdClassId GetClassId(OdBase* base, const OdString& name);
// The position of the class's first own member of that name (inherited members are not
// searched); -1 when there is none.
ODCORE_EXPORT long GetMemberPos(OdMetaClass* cls, const OdString& name);
// The description of a class id through the dictionary; null for a null database, one without
// dictionary or any look-up error.
ODCORE_EXPORT OdMetaType* GetMetaType(OdBase* base, OdClassId& id);
