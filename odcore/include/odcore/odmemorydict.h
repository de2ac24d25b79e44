// A class dictionary built in memory, for the tests that need an open dictionary without a data
// file: the steps a new dictionary runs after its storage step, with the storage left out.
#pragma once

#include <odcore/odcore_export.h>

#include <odtypes/odstring.h>

class OdClassDict;
class OdFactoryTab;
class OdMetaTypeFactory;

// Builds dict (constructed, not open) as a new dictionary in memory:
//   1. connects it locally when it is not connected (the kernel must run: -2063 otherwise);
//   2. fills its system list: one handle per static class record (RegisterStaticHandles), then
//      the descriptions, bound, linked and prepared (BuildSystemClasses); no bucket is opened
//      and no index made, there being no storage;
//   3. adds the kernel's persistent classes (MakeDefaultTypeDescs: OdUser 79, groups, rights,
//      clusters, storages) to the application list;
//   4. makes the description of each factory of the null-ended list classes and adds it to the
//      application list with the row of rows (chained as factory tables are) that has its class
//      id and version; rows also become the dictionary's factory table;
//   5. links and prepares the application list;
//   6. opens it under the logical name (OdClassDict::OpenInMemory): state 2, listed in the
//      kernel root's registry (so that "class@name" finds it); it is its own dictionary from
//      then on.
// Every description made here is bound directly to dict (OdBindToDictionary) and owned, with
// its members, by the class list that holds it; so is a description a caller adds to the
// application list later (its members go with it). The destructor releases them.
// 0; -2007 when dict is open; -2002 when it is connected to a server, its lists are not empty,
// or a factory makes nothing; -2099 when the kernel's classes are missing afterwards; the
// error of a step otherwise. On failure both lists are empty again and a connection made here
// is ended.
ODCORE_EXPORT int OdBuildMemoryDictionary(OdClassDict& dict,
                                          OdMetaTypeFactory* const* classes = nullptr,
                                          const OdFactoryTab* rows = nullptr,
                                          const OdString& name = OdString());
