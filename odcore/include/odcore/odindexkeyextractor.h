// Index key extractors: objects that compute the keys of an index by rules of their own instead
// of taking one member's value, registered by name with the kernel root (OdRoot::
// AppendIndexExtractor). This header holds the extractor interface and the root's list of them;
// the key streams and the walks that fill them belong to the index layer.
#pragma once

#include <odcore/odcore_export.h>

#include <odbasics/odvarray.h>
#include <odtypes/odstring.h>

#include <cstdint>

class OdIndexDataStream;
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
    // Sets stream to a new key stream that the caller destroys: 0, or -2030 without memory.
    virtual int CreateKeyStream(OdIndexDataStream*& stream) = 0;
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
