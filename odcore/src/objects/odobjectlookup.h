// What objects, references and sets ask of the schema dictionary about their classes, and the
// transaction-behaviour check they share. The dictionary answers through its class lists and
// descriptions; the functions here are the one place where objects reach them.
#pragma once

class OdBase;
class OdClassIdentifier;
class OdMetaTypeHandle;
class OdMetaPersClass;
class OdMetaType;
class OdObject;
class OdParameterList;
class OdString;
class OdTransaction;

// 0, or -4009 when assigning with (or without) trans breaks the process's transaction behaviour
// and the class is not one of the kernel's own.
int OdCheckTransactionBehavior(const OdClassIdentifier& identity, const OdTransaction* trans);

// The handle of the identity's description in the database's dictionary. Without a database
// the look-up fails quietly; a failed dictionary look-up is reported through ODAX_assert with
// the given text, source and line. A failure answers _OdNoMetaTypeHandle.
OdMetaTypeHandle* OdLookUpMetaTypeHandle(const OdBase* base, const OdClassIdentifier& identity,
                                         const char* assertText, const char* source, int line,
                                         bool report = true);

// The identity a handle stands for: its class id in its dictionary's schema.
OdClassIdentifier OdIdentityOfHandle(OdMetaTypeHandle* handle);

// The loaded description behind a handle, seen as a persistent-class description; null for the
// sentinel, a handle without description or another kind of description.
OdMetaPersClass* OdPersClassOfHandle(OdMetaTypeHandle* handle);
// The same seen as any description.
OdMetaType* OdDescriptionOfHandle(OdMetaTypeHandle* handle);

// Enters (or removes) the object under the member in the index definitions of its class.
int OdIndexObjectMember(OdMetaPersClass* description, OdObject* object, const OdString& member,
                        OdParameterList* params, bool remove);

// The description behind a reference-class handle, seen as an on-demand description; null for
// the sentinel or another kind.
class OdMetaOnDemand;
OdMetaOnDemand* OdOnDemandDescOfHandle(OdMetaTypeHandle* handle);
// The description of a class id in the database's dictionary, or null.
OdMetaType* OdDescriptionOfClassId(const OdBase* base, const class OdClassId& classId);
// The description behind a set-class handle, seen as a set description, or null.
OdMetaType* OdSetDescriptionOfHandle(OdMetaTypeHandle* handle);
class OdDerivedList;
// Fills the list with the element class of the description (the referred class for a
// lazy-reference description) and every class derived from it.
int OdFillDerivedList(OdDerivedList* list, OdMetaType* description, const OdBase* base);
