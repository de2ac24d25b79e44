// Index key extractors: objects that compute the keys of an index by rules of their own instead
// of taking one member's value, registered by name with the kernel root (OdRoot::
// AppendIndexExtractor). This header holds the extractor interface, the root's list of them and
// the kernel's own extractor "generic", which the kernel's start registers and its end destroys.
#pragma once

#include <odcore/odcore_export.h>
#include <odcore/odwalker.h>

#include <odbasics/odvarray.h>
#include <odtypes/odstring.h>

#include <cstdint>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

class OdIndexDataStream;
class OdMember;
class OdRef;
class OdObject;
class OdMetaTypeHandle;
class OdMemberPath;
class OdPersClassBuffer;
class OdParameterSet;
class OdParameterList;

// The interface of an extractor, in its virtual slot order: destructor, GetName, CreateKeyStream,
// FillKeyStream (object), FillKeyStream (class buffer), CanFillFromBuffer, CanFillFromObject.
// A member path asks CanFillFromBuffer or CanFillFromObject before it uses the matching fill.
class ODCORE_EXPORT OdIndexKeyExtractor {
public:
    virtual ~OdIndexKeyExtractor();
    // The name under which the extractor is registered (a constant text of the extractor).
    virtual const OdString& GetName() const = 0;
    // Sets stream to a new multi-part key stream that owns its bytes, which the caller
    // destroys: 0, or -2030 without memory.
    virtual int CreateKeyStream(OdIndexDataStream*& stream);
    // Fills the stream with the keys of an object in memory. This base: -2999.
    virtual int FillKeyStream(OdObject* object, OdMetaTypeHandle* classHandle, OdMemberPath* path,
                              OdIndexDataStream& stream, OdParameterSet& persistentParameters,
                              OdParameterList* transientParameters);
    // The same from a stored object's class buffer. This base: -2999.
    virtual int FillKeyStream(OdPersClassBuffer* buffer, OdMetaTypeHandle* classHandle,
                              OdMemberPath* path, OdIndexDataStream& stream,
                              OdParameterSet& persistentParameters,
                              OdParameterList* transientParameters);
    virtual bool CanFillFromBuffer() const = 0;
    virtual bool CanFillFromObject() const = 0;
};

// The kernel root's extractors in registration order. It holds pointers and owns none of them.
// Lookups by name walk from the last registration to the first. No lock of its own: the root
// calls it inside its critical section 0.
class ODCORE_EXPORT OdIndexKeyExtractorList : public OdCList {
public:
    OdIndexKeyExtractorList();
    ~OdIndexKeyExtractorList() override;

    // Appends the extractor: 0; -2052 when an extractor of that name is registered; -2030 when
    // the list cannot grow.
    int Append(OdIndexKeyExtractor& extractor);
    // The extractor of that name, or null.
    OdIndexKeyExtractor* Find(const OdString& name) const;
    // Removes the last registration of exactly this extractor: 0, or -2005 when it is not listed.
    int Remove(const OdIndexKeyExtractor& extractor);
    OdIndexKeyExtractor* At(uint32_t index) const;
};

// The kernel's extractor "generic": walks an object along a member path and turns every selected
// value into one key part in text form (full-text indexes over strings). Persistent parameters:
// "excludeMember" (a member and everything below it stay out, even on the path), "includeMember"
// (values of any type of that member count), "includeType" (type names of the type manager;
// without any known one only strings, type 11, count). With debug/genericIndexExtractor non-zero
// each fill writes one line with the object's id to the console; off by default.
class ODCORE_EXPORT GenericIndexKeyExtractor : public OdIndexKeyExtractor {
public:
    GenericIndexKeyExtractor() = default;
    ~GenericIndexKeyExtractor() override;

    // "generic".
    const OdString& GetName() const override;
    // The walk of the object along the path; 0 whatever it found (an error of the stream's
    // appends ends the walk early). The stream should own its bytes (CreateKeyStream): printed
    // values are temporaries.
    int FillKeyStream(OdObject* object, OdMetaTypeHandle* classHandle, OdMemberPath* path,
                      OdIndexDataStream& stream, OdParameterSet& persistentParameters,
                      OdParameterList* transientParameters) override;
    using OdIndexKeyExtractor::FillKeyStream;  // the class-buffer form: -2999
    bool CanFillFromBuffer() const override { return false; }
    bool CanFillFromObject() const override { return true; }
};

// The walk of one fill. The walk follows the path's members down to its end and from there
// visits every member; each object is walked at most once (by its reference, or by its address
// while it has no identity), so reference cycles end.
class ODCORE_EXPORT GenericIndexExtractorWalker : public OdObjectWalker {
public:
    // path: the members from the walked class down (none: everything); not owned.
    GenericIndexExtractorWalker(OdTypeMgr* typeMgr, OdIndexDataStream& stream,
                                std::vector<OdMember*> path);
    ~GenericIndexExtractorWalker() override;

    // Reads "excludeMember", "includeMember" and "includeType" (every value, in order).
    void ReadParameters(const OdParameterSet& parameters);
    void ExcludeMember(const std::string& name) { excluded.insert(name); }
    void IncludeMember(const std::string& name) { included.insert(name); }
    void IncludeType(char typeId) { includedTypes.push_back(typeId); }
    // The object and what it reaches.
    int Walk(OdMetaClass* cls, OdObject* object);
    // The first error of the stream's appends, else 0.
    int GetStreamError() const { return streamError; }

    int HandleMember(void* address, OdMember* member) override;
    int HandleBaseType(void* address, char typeCode, unsigned long count) override;
    int HandleOdObjectPtr(OdObject** slot, OdMetaPersClass* cls) override;

private:
    // True the first time an object is met.
    bool Visit(const OdObject* object);
    int AppendPart(const void* data, uint32_t length);

    OdIndexDataStream& stream;
    std::vector<OdMember*> path;
    uint32_t position = 0;
    std::vector<OdRef> visitedRefs;
    std::unordered_set<const void*> visitedUnidentified;
    std::set<std::string> excluded;
    std::set<std::string> included;
    std::vector<char> includedTypes;
    OdMember* current = nullptr;
    int streamError = 0;
};
