// The dictionary descriptions that result containers need, found or made.
//
// The kernel makes a result container from its description, and an application's dictionary may
// lack the description of a class's set or reference. Each operation looks the description up
// and, when it is missing, makes one named after the dictionary's rules and adds it:
//
//   operation               looked up                                  made when missing
//   GetOnDemandDesc         X + "OnDemand"                             X + "OnDemand"
//   GetPersClassSetDesc     X + "Indirect" + "CSet"/"LSet"/"HSet"      X + "IndirectLSet"
//   GetOnDemandSetDesc      X + "OnDemand" + "CSet"/"LSet"/"HSet"      X + "OnDemandLSet"
//                           (the on-demand description of X first)
//   GetRefContainerDesc     "d_List" (list), "d_Set" then "d_Bag"      "d_Collection < X >"
//                           (tree), "d_Varray" (array), each followed
//                           by " < d_Ref < d_Object > >"; nothing
//                           without a container
//   GetNonPersClassSetDesc  X + "CSet", "LSet", "HSet"                 X + "LSet"
//   GetTypeSetDesc          T + "CSet", "LSet", "HSet" (T the type     T + "LSet"
//                           manager's name of the type id)
//
// A description made here is added with AddDesc's no-store argument set: outside a modify phase
// it lives in the dictionary's memory only, so a query never writes a stored dictionary. The
// dictionary owns it once added. Every operation answers 0 with the description in desc, or the
// status of the failing dictionary step with desc null (a description that could not be added is
// destroyed again); -2030 when a description cannot be allocated; -1 without dictionary.
#pragma once

#include <odquery/odquery_export.h>

#include <odtypes/odstring.h>

class OdBase;
class OdBasicContainer;
class OdMetaOnDemand;
class OdMetaPersClassSet;
class OdMetaOnDemandSet;
class OdMetaPersContainer;
class OdMetaNonPersClassSet;
class OdMetaTypeSet;

ODQUERY_EXPORT int GetOnDemandDesc(OdBase* dictionary, OdMetaOnDemand*& desc,
                                   const OdString& className);
ODQUERY_EXPORT int GetPersClassSetDesc(OdBase* dictionary, OdMetaPersClassSet*& desc,
                                       const OdString& className);
// A status of the on-demand step is passed on; when that gives no description, 0 and none.
ODQUERY_EXPORT int GetOnDemandSetDesc(OdBase* dictionary, OdMetaOnDemandSet*& desc,
                                      const OdString& className);
// container may be null (no look-up then).
ODQUERY_EXPORT int GetRefContainerDesc(OdBase* dictionary, OdMetaPersContainer*& desc,
                                       const OdString& className, OdBasicContainer* container);
ODQUERY_EXPORT int GetNonPersClassSetDesc(OdBase* dictionary, OdMetaNonPersClassSet*& desc,
                                          const OdString& className);
ODQUERY_EXPORT int GetTypeSetDesc(OdBase* dictionary, OdMetaTypeSet*& desc, const char& typeId);
