// What the record read, write and delete of a local bucket ask of the index maintenance
// (odindexmaint.cpp), and the pieces the member paths' key operations share.
//
// Order of a write at the data file, so that a failing index update leaves the object under its
// old keys: an update changes its index entries first and writes the record only when they all
// succeeded; a new record is written first (its entries carry its block id) and taken back with
// its extent entry when an index refuses it. Every single-key change of one step is journaled;
// a step that fails part-way, or whose record write fails afterwards, is taken back entry by
// entry and the descriptor keeps (gets back) its previous registration. Full-text key streams
// are not journaled: a full-text service replaces an object's texts as a whole.
#pragma once

#include <odcore/odcore_export.h>
#include <odcore/odobjdesc.h>

#include <cstdint>
#include <string>
#include <vector>

class MemFile;
class OdBase;
class OdBuffer;
class OdBucket;
class OdClassBuffer;
class OdIndexDataStream;
class OdIndexMemberMP;
class OdLockDesc;
class OdWatchDesc;
class OdLocalBucket;
class OdMetaPersClass;
class OdPersClassBuffer;

// The entry operations: through the installed bucket access when it names them, else the
// bucket's own InsertIndex / DeleteIndex.
int OdIndexInsert(OdBucket* bucket, int16_t id, OdIndexDataStream& keys, OdIndexDataStream& data);
int OdIndexDelete(OdBucket* bucket, int16_t id, OdIndexDataStream* keys, OdIndexDataStream& data);

// One value's key appended at keys' position (grown to fit): the stored value at the buffer's
// position translated into key form (0xA1, 0xC1 with code-set collation; raw: unchanged), or
// explicitLength bytes copied as they are. A member missing from the stored version gives the
// key of its type's default value. Answers the key length (0 on failure) with at pointing to the
// written bytes and sourceLength the stored length; neither position moves.
uint32_t OdAppendMemberKey(OdIndexMemberMP* path, MemFile* keys, OdClassBuffer* buffer,
                           unsigned char*& at, uint32_t explicitLength, uint32_t* sourceLength,
                           bool raw);

// Registration cursor: n bytes at the position (null when fewer exist), moving the position,
// growing the file to the position plus n.
unsigned char* OdRegBytes(MemFile* keys, uint32_t n);
void OdRegMove(MemFile* keys, int32_t n);
unsigned char* OdRegGrow(MemFile* keys, uint32_t n);
// Moves a buffer (class buffer or object buffer) on by n bytes.
void OdBufferAdvance(OdBuffer* buffer, uint32_t n);
// The record image behind a buffer and the offset of the buffer's position in it; null when
// the buffer is not bound.
MemFile* OdBufferImage(OdBuffer* buffer, int32_t& offset);

// A record write's or delete's index step at the data file (see above).
class OdIndexStep {
public:
    OdIndexStep() = default;
    OdIndexStep(const OdIndexStep&) = delete;
    OdIndexStep& operator=(const OdIndexStep&) = delete;
    ~OdIndexStep();

    // The write of buffer's record: inserts (new record, or an update whose stored keys cannot
    // be had) or updates the entries of cls's paths and replaces desc's registration. An update
    // whose descriptor holds no registration registers the stored record's keys first (through
    // bucket). 0, or the first failure with every change taken back.
    int Store(OdLocalBucket* bucket, OdMetaPersClass* cls, OdPersClassBuffer* buffer,
              OdObjDesc* desc, bool update, uint16_t runningMode);
    // The delete of desc's record: deletes the registered entries (registering the stored
    // record's keys first when needed) and drops the registration. A record already gone
    // counts as having no entries.
    int Delete(OdLocalBucket* bucket, OdMetaPersClass* cls, OdObjDesc* desc);
    // After a successful step whose record operation failed: puts every entry back and gives
    // the descriptor its previous registration.
    void Undo();
    // Whether the step inserted or changed entries (descriptor bit 0x2000 after the write).
    bool ChangedKeys() const { return changedKeys; }

    struct Change {
        OdBucket* bucket;
        int16_t id;
        bool inserted;
        std::string key;
        std::string data;
    };

private:
    void Begin(OdObjDesc* desc);
    // Ends the journal; a failure is taken back at once.
    int Finish(int rc);
    void TakeBack();

    std::vector<Change> changes;
    OdObjDesc* descriptor = nullptr;
    OdKeyRegs previous;
    uint16_t previousFlags = 0;
    bool journaling = false;
    bool applied = false;
    bool changedKeys = false;
};

// Records a successful single-key change in the step running on this thread (if any).
void OdJournalIndexChange(OdBucket* bucket, int16_t id, bool inserted, const void* key,
                          uint32_t keyLength, const void* data, uint32_t dataLength);

// The read path's extraction (index keys and references into a descriptor).
//
// The process-wide setting "extractBehavior" (a boolean of the process configuration, no
// section), read once on the first read that needs it; absent or unreadable it is false. False:
// a read extracts what its read flags ask for and the descriptor lacks (or holds stale after a
// rolled-back write); true: every read that extracts at all takes both keys and references.
ODCORE_EXPORT bool OdExtractBehavior();
// The setting is read again on its next use.
ODCORE_EXPORT void OdResetExtractBehavior();

// The read flags a record read adds for its requests: references (0x0020) when the read ships
// images, a lock or watch goes deep, or the lock is a delete lock or stronger (mode 0x2004 and
// above); index keys (0x0010) for an update lock or stronger (0x1014 and above).
ODCORE_EXPORT uint16_t OdReadFlagsOfRequests(uint16_t readFlags, const OdLockDesc* lock,
                                             const OdWatchDesc* watch, bool shipping);

struct OdReadExtraction {
    bool keys = false;
    bool references = false;
};
// What a read with these flags extracts into desc: nothing under read flag 0x0002 or a running
// mode with 0x002, 0x080 or 0x200; else as the setting says (above).
ODCORE_EXPORT OdReadExtraction OdWantedOnRead(const OdObjDesc* desc, uint16_t readFlags,
                                              uint16_t runningMode);

// Registers the record's index keys in desc (replacing what it held) and marks them extracted;
// a class without index paths only marks them. The buffer is left behind the header.
int OdExtractIndexKeys(OdMetaPersClass* cls, OdPersClassBuffer* buffer, OdObjDesc* desc);

// The full-text trace switch (debug/fulltext) is read again on its next use.
ODCORE_EXPORT void OdResetFulltextTrace();
