// The run dictionary "dict" as a stored dictionary: the descriptions of the run's 139 classes
// (generated from nobject/schema/dict.schema, see nobject/dictclasses.h) and the steps that make
// a dictionary of them and a run database of that dictionary. The compiled side of every class
// (identities, rows, the seven associations) registers itself while the program starts.
#pragma once

#include <odtypes/odstring.h>

class OdClassDict;
class OdMetaTypeFactory;
class OdRoot;

// The factories that describe the run's classes to a dictionary, every class with its class id
// and version, in an order in which each base and each member type comes before its users. The
// list is null-ended and belongs to this object.
class RunDictionaryFactories {
public:
    RunDictionaryFactories();
    ~RunDictionaryFactories();
    OdMetaTypeFactory* const* List() const;

    RunDictionaryFactories(const RunDictionaryFactories&) = delete;
    RunDictionaryFactories& operator=(const RunDictionaryFactories&) = delete;

private:
    struct Parts;
    Parts* parts;
};

// Adds the description of every class of the run to dict, which must be open in a modify phase.
// 0, -2002 when a factory makes nothing, or the first error of AddDesc.
int AddRunClasses(OdClassDict& dict);

// Creates the stored dictionary of that logical name (the kernel must run) with every class of
// the run in one modify phase, gives it the generation date and time of the run's factory tables
// as its creation time and closes it. The association name of the dictionary (the directory part
// of its logical name, "dict/" for "dict/run") must name the run's associations, "dict": other
// names are refused with -2002 before anything is made. 0, or the first error of the kernel
// (a failed phase is aborted and the dictionary closed; what the storage step made stays).
int CreateRunDictionary(const OdString& logicalName);

// Creates the run database of that logical name for the run dictionary of dictionaryName through
// the kernel's registry (the dictionary opened with the run's factory tables, so that every class
// binds to its row). 0 or the kernel's error.
int CreateRunDatabase(OdRoot& root, const OdString& dictionaryName, const OdString& databaseName);
