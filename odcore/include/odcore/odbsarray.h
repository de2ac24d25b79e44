// The basic array: elements lie contiguously in one buffer; elements are only appended, and the
// buffer is grown by the caller (AllocateBuffer hands out a new buffer, the caller copies).
#pragma once

#include <odcore/odbasiccontainer.h>
#include <odcore/odcore_export.h>

class ODCORE_EXPORT OdBasicArray : public OdBasicContainer {
public:
    OdBasicArray(unsigned int elementSize, uint32_t count);
    ~OdBasicArray() override;  // Cleanup

    // New zeroed buffer: a page worth of elements first, then twice the capacity, or count
    // elements when more. The old buffer is neither copied nor freed. -1 when memory runs out.
    int AllocateBuffer(uint32_t count);
    OdBasicIterator* AllocateNewBuffer(uint32_t count);
    // Frees the buffer that starts at the iterator's position.
    void DeallocateBuffer(OdBasicIterator* iterator);
    void Cleanup();

    // 2 when full, 1 for a position other than the end; the element counts after IncrLength.
    int PrepareInsert(void*& element, OdBasicNode*& node, OdBasicNode* position) override;
    using OdBasicContainer::PrepareInsert;
    void IncrLength(uint32_t count) override;
    // Room for count elements in all: nothing when the capacity suffices, else a buffer as
    // AllocateBuffer(count) sizes it, with the elements held copied over and the old buffer
    // freed. 0, or -1 when memory runs out (nothing changed).
    int SetExpectedSize(uint32_t count) override;
    int Delete(OdBasicNode* node) override;           // nothing, 0
    int Delete(OdBasicIterator* iterator) override;   // nothing, 0
    void* Get(OdBasicNode* node) const override;
    using OdBasicContainer::Get;
    uint32_t GetNum() const override;
    int Clear() override;
    OdBasicIterator* Begin() const override;
    OdBasicIterator* End() const override;

    uint32_t GetElementSize() const { return elementSize; }
    uint32_t GetCapacity() const;
    unsigned char* GetStart() const { return start; }
    unsigned char* GetUsedEnd() const { return usedEnd; }

protected:
    OdBasicIterator* IteratorAt(OdBasicNode* node) const override;

private:
    unsigned char* start = nullptr;
    unsigned char* usedEnd = nullptr;
    unsigned char* bufferEnd = nullptr;
    uint32_t elementSize;
};

class ODCORE_EXPORT OdBAIterator : public OdBasicIterator {
public:
    OdBAIterator(const OdBasicArray* array, unsigned char* position)
        : array(array), position(position), elementSize(array->GetElementSize()) {}
    int Next() override;
    int Prev() override;
    int Reset() override;
    void* Current() const override { return position; }
    bool NotDone() const override;
    int Advance(long n) override;
    uint32_t Difference(OdBasicIterator* a, OdBasicIterator* b) override;
    OdBasicIterator* Clone() const override;
    OdBasicNode* CurrentNode() const override {
        return reinterpret_cast<OdBasicNode*>(position);
    }
    OdBasicContainer* AssociatedContainer() const override;

private:
    const OdBasicArray* array;
    unsigned char* position;
    uint32_t elementSize;
};
