// Visiting the values of one stored object in its record, member by member, without building
// the object. The descriptions dispatch (WalkBuffer of every meta type and member kind): a
// class positions the buffer on each layout entry's part and hands the member over, a member
// hands its value to the handler of its type's kind. The base handlers read every value in
// stored order and discard it; a subclass overrides the handlers whose values it wants.
//
// Handler results: negative ends the whole walk; 0 and positive go on (inside a value set a
// non-zero result ends that set's elements). -2002 a null buffer or description, -2006 a
// description the walk needs is missing, -2025 a value could not be read.
#pragma once

#include <odcore/odcore_export.h>

#include <cstdint>

class OdBuffer;
class OdPersClassBuffer;
class OdTypeMgr;
class OdMember;
class OdMetaClass;
class OdMetaPersClass;
class OdMetaOnDemand;
class OdMetaTypeSet;
class OdMetaNonPersClassSet;
class OdMetaPersClassSet;
class OdMetaOnDemandSet;
class OdMetaContainerSet;
class OdMetaPersContainer;

class ODCORE_EXPORT OdBufferWalker {
public:
    // The type manager makes the temporary values read (null: the buffer's own).
    explicit OdBufferWalker(OdTypeMgr* typeMgr);
    OdBufferWalker(const OdBufferWalker&) = delete;
    OdBufferWalker& operator=(const OdBufferWalker&) = delete;
    virtual ~OdBufferWalker();

    // Only layout entries first <= index < last of every class walked are visited.
    virtual void SetRange(uint16_t first, uint16_t last);
    // One stored object: the record header's class id must be cls's (-2002 otherwise); then the
    // object as an embedded object of cls.
    virtual int operator()(OdMetaPersClass* cls, OdPersClassBuffer* buffer);

    // A member whose part the buffer was positioned on with result seek: a negative seek (a
    // part the stored object lacks) skips the member with 0; else the member's WalkBuffer.
    virtual int HandleMember(OdBuffer* buffer, OdMember* member, int seek);
    // As HandleMember with a found part; the index is not used.
    virtual int HandleArrayElement(OdBuffer* buffer, OdMember* member, uint32_t index);
    // count values of the type, read into a temporary array.
    virtual int HandleBaseType(OdBuffer* buffer, char typeId, uint32_t count);
    // count stored references, read one at a time.
    virtual int HandleOdObjectPtr(OdBuffer* buffer, OdMetaPersClass* cls, uint32_t count);
    // count embedded objects, each through a class buffer of the class's layout.
    virtual int HandleEmbeddedObject(OdBuffer* buffer, OdMetaClass* cls, uint32_t count);
    // count lazy references, each to HandleOdObjectPtr with the referenced class.
    virtual int HandleOnDemand(OdBuffer* buffer, OdMetaOnDemand* type, uint32_t count);
    // count sets: a u32 element count, then each element to the element's handler.
    virtual int HandleTypeSet(OdBuffer* buffer, OdMetaTypeSet* type, uint32_t count);
    virtual int HandleNonPersClassSet(OdBuffer* buffer, OdMetaNonPersClassSet* type,
                                      uint32_t count);
    virtual int HandlePersClassSet(OdBuffer* buffer, OdMetaPersClassSet* type, uint32_t count);
    virtual int HandleOnDemandSet(OdBuffer* buffer, OdMetaOnDemandSet* type, uint32_t count);
    // Reads nothing: 0.
    virtual int HandleContainerSet(OdBuffer* buffer, OdMetaContainerSet* type, uint32_t count);
    // count persistent containers: the container's own part, then its elements.
    virtual int HandlePersContainer(OdBuffer* buffer, OdMetaPersContainer* type, uint32_t count);

    OdTypeMgr* GetTypeMgr() const { return typeMgr; }
    uint16_t GetFirst() const { return rangeFirst; }
    uint16_t GetLast() const { return rangeLast; }

private:
    // Reads a u32 element count of a set: 0 or -2025.
    static int ReadCount(OdBuffer* buffer, uint32_t& elements);

    OdTypeMgr* typeMgr;
    uint16_t rangeFirst = 0;
    uint16_t rangeLast = 0xFFFF;
};
