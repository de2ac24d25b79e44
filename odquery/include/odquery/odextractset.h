// Extraction sets: a projection gathers the member values of a result's elements into a new
// transient container of the database. The first value's handle chooses the kind
// (OdOqlHandle::CreateExtractionSet) and prepares the container; every value handle is then
// added; MakeHandle hands out a new owning handle over the container.
//
//   OdExtractObjectSet     objects                 -> object set of the class
//   OdExtractOnDemandSet   objects and references  -> lazy-reference set of the class
//   OdExtractTypeSet       basic values            -> value set of the type id, named
//   OdExtractNonPersSet    non-persistent objects  -> value set of the class
//   OdExtractPersSet       persistent objects held by value: not supported (-2999)
//
// Descriptions of the containers are found or made with odresultdesc.h. An extraction set never
// destroys a container a handle took: the handle MakeHandle makes owns it; a container no handle
// took (a failed projection) is destroyed with the extraction set. Codes: -3002 a value of a kind the
// container cannot take, -3027 no class or a class or handle of the wrong kind, -3031 Add before
// the container exists, -2014 no container could be made.
#pragma once

#include <odquery/odquery_export.h>

#include <odtypes/odstring.h>

#include <cstdint>

class OdBase;
class OdObjectSet;
class OdOnDemandSet;
class OdSet;
class OdMetaType;
class OdMetaOnDemand;
class OdMetaPersClass;
class OdOqlHandle;

class ODQUERY_EXPORT OdExtractionSet {
public:
    // base's dictionary is taken now.
    explicit OdExtractionSet(OdBase* base);
    virtual ~OdExtractionSet();
    OdExtractionSet(const OdExtractionSet&) = delete;
    OdExtractionSet& operator=(const OdExtractionSet&) = delete;

    // Creates the container from the first value; 0 at once when prepared.
    virtual int Prepare(OdOqlHandle* first, long expectedNum) = 0;
    virtual int Add(OdOqlHandle* value) = 0;
    // A new owning handle over the container, or null without one.
    virtual OdOqlHandle* MakeHandle() = 0;

    uint16_t IsPrepared() const { return prepared; }

protected:
    // Makes a transient container of base from desc (-2014 when none can be made) and keeps it
    // until a handle takes it (HandedOver).
    int MakeContainer(OdMetaType* desc, void*& container);
    // The container now belongs to a handle.
    void HandedOver() { containerDesc = nullptr; container = nullptr; }

    OdBase* base;
    uint16_t prepared = 0;
    OdBase* dictionary;

private:
    // A container no handle took is destroyed with the extraction set.
    OdMetaType* containerDesc = nullptr;
    void* container = nullptr;
};

class ODQUERY_EXPORT OdExtractObjectSet : public OdExtractionSet {
public:
    using OdExtractionSet::OdExtractionSet;
    int Prepare(OdOqlHandle* first, long expectedNum) override;
    int Add(OdOqlHandle* value) override;
    OdOqlHandle* MakeHandle() override;
    int MakeSet(OdMetaPersClass* cls, long expectedNum);

private:
    OdObjectSet* set = nullptr;
};

class ODQUERY_EXPORT OdExtractOnDemandSet : public OdExtractionSet {
public:
    using OdExtractionSet::OdExtractionSet;
    int Prepare(OdOqlHandle* first, long expectedNum) override;
    int Add(OdOqlHandle* value) override;
    OdOqlHandle* MakeHandle() override;
    int MakeSet(OdMetaPersClass* cls, long expectedNum);
    // From the persistent class the description references.
    int MakeSet(OdMetaOnDemand* desc, long expectedNum);

private:
    OdOnDemandSet* set = nullptr;
};

class ODQUERY_EXPORT OdExtractSet : public OdExtractionSet {
public:
    using OdExtractionSet::OdExtractionSet;
    // A set handle over the container named by name.
    OdOqlHandle* MakeHandle() override;
    const OdString& GetName() const { return name; }

protected:
    OdSet* set = nullptr;
    OdString name{"no_Name"};
};

class ODQUERY_EXPORT OdExtractTypeSet : public OdExtractSet {
public:
    using OdExtractSet::OdExtractSet;
    // -3027 unless first is a basic value.
    int Prepare(OdOqlHandle* first, long expectedNum) override;
    // A basic value, or every basic value of a value set; other kinds add nothing.
    int Add(OdOqlHandle* value) override;
    virtual int MakeSet(char typeId, const OdString& setName, long expectedNum);
    virtual int AddValue(OdOqlHandle* value);
};

class ODQUERY_EXPORT OdExtractClassSet : public OdExtractSet {
public:
    using OdExtractSet::OdExtractSet;
    // -3027 unless first is a non-persistent-object handle with a class.
    int Prepare(OdOqlHandle* first, long expectedNum) override;
    virtual int MakeSet(OdMetaType* cls, uint16_t elementSize, long expectedNum) = 0;
    virtual int FindSetDesc(OdMetaType*& desc, const OdString& className) = 0;
};

class ODQUERY_EXPORT OdExtractNonPersSet : public OdExtractClassSet {
public:
    using OdExtractClassSet::OdExtractClassSet;
    int Add(OdOqlHandle* value) override;
    int MakeSet(OdMetaType* cls, uint16_t elementSize, long expectedNum) override;
    int FindSetDesc(OdMetaType*& desc, const OdString& className) override;
};

// Persistent-class objects held by value cannot be gathered: Add answers -2999 and the
// handle is null. The container made by MakeSet is destroyed with the extraction set, since no
// handle ever takes it.
class ODQUERY_EXPORT OdExtractPersSet : public OdExtractClassSet {
public:
    using OdExtractClassSet::OdExtractClassSet;
    int Add(OdOqlHandle* value) override;
    int MakeSet(OdMetaType* cls, uint16_t elementSize, long expectedNum) override;
    int FindSetDesc(OdMetaType*& desc, const OdString& className) override;
    // Always null.
    OdOqlHandle* MakeHandle() override { return nullptr; }

private:
    void* persSet = nullptr;
};
