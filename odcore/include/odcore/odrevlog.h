// What a modify phase of a class dictionary records: one revision record per committed change
// (which revision, which kinds of change, when) and update-log records for the indexes and
// extents of persistent classes that a change touched. The storage manager numbers, stores and
// reads them back into these lists; the database update, the master dictionary and the
// client/server layer read them.
#pragma once

#include <odcore/odcore_export.h>

#include <odtypes/oddate.h>
#include <odtypes/odstring.h>

#include <cstdint>

class OdLList;

// The revision of a record that is not numbered yet.
inline constexpr uint16_t OdUNNUMBERED_REVISION = 0xFFFF;

// Change flag of a revision: descriptions were purged.
inline constexpr uint16_t OdREVISION_PURGED = 0x8000;

// Action flags of an update-log record.
inline constexpr uint16_t OdUPDATE_CREATE_INDEX = 0x0001;   // only the new description has it
inline constexpr uint16_t OdUPDATE_REBUILD_INDEX = 0x0002;  // both have it and it differs
inline constexpr uint16_t OdUPDATE_DROP_INDEX = 0x4004;     // only the stored description has it
inline constexpr uint16_t OdUPDATE_EXTENT = 0x8000;         // the record concerns the extent
inline constexpr uint16_t OdUPDATE_CREATE_EXTENT = 0x8001;
inline constexpr uint16_t OdUPDATE_DROP_EXTENT = 0xC004;

class ODCORE_EXPORT OdRevisionLog {
public:
    // Unnumbered, no flags, the current date and time.
    OdRevisionLog();
    OdRevisionLog(uint16_t revision, uint16_t changeFlags, const OdDateTime& time)
        : revision(revision), changeFlags(changeFlags), time(time) {}

    uint16_t revision = OdUNNUMBERED_REVISION;
    uint16_t changeFlags = 0;
    OdDateTime time;
};

class ODCORE_EXPORT OdUpdateLogEntry {
public:
    OdUpdateLogEntry() = default;
    // serviceName empty: the built-in index service.
    OdUpdateLogEntry(uint16_t actionFlags, uint16_t classId, const OdString& serviceName,
                     const OdString& indexName, uint16_t revision = OdUNNUMBERED_REVISION)
        : revision(revision),
          actionFlags(actionFlags),
          classId(classId),
          serviceName(serviceName),
          indexName(indexName) {}

    // Same class, index name and service name.
    bool SameIndex(const OdUpdateLogEntry& other) const {
        return classId == other.classId && indexName == other.indexName &&
               serviceName == other.serviceName;
    }

    uint16_t revision = OdUNNUMBERED_REVISION;
    uint16_t actionFlags = 0;
    uint16_t classId = 0;
    OdString serviceName;
    OdString indexName;
};

// A list that owns copies of its records, kept as pointers in a list of the support library.
// Positions count from 0; errors are the list's (-502 for a position that holds no record).
class ODCORE_EXPORT OdRecordLogList {
public:
    explicit OdRecordLogList(unsigned long capacity);
    // The typed lists free their records before this runs.
    virtual ~OdRecordLogList();

    uint32_t GetNum() const;
    // Filled by the storage manager when it reads the logs of a database; 0 after construction,
    // -1 after destruction.
    int32_t word1 = 0;
    int32_t word2 = 0;

    OdRecordLogList(const OdRecordLogList&) = delete;
    OdRecordLogList& operator=(const OdRecordLogList&) = delete;

protected:
    int GetRecord(unsigned long position, void*& record) const;
    void* RecordAt(unsigned long position) const;
    // Takes the (already copied) record; on failure the caller frees it.
    int InsertRecord(unsigned long position, void* record);
    // Removes the pointer at the position; the caller frees the record.
    int RemoveRecord(unsigned long position, int flag);
    // Frees every record from the last to the first through free, then marks the words.
    void FreeAll(void (*free)(void*));

    OdLList* list;
};

// Frees one record of its kind (an update-log record is first marked: revision, flags and class
// id 0xFFFF).
ODCORE_EXPORT void OdFreeRevisionLog(void* record);
ODCORE_EXPORT void OdFreeUpdateLogEntry(void* record);

// The typed operations of a record list.
template <typename Record, void (*FreeRecord)(void*)>
class OdTypedLogList : public OdRecordLogList {
public:
    explicit OdTypedLogList(unsigned long capacity) : OdRecordLogList(capacity) {}
    // Frees every record from the last to the first.
    ~OdTypedLogList() override { FreeAll(FreeRecord); }

    // 0 and the record at the position, or the list's error (record null).
    int Get(unsigned long position, Record*& record) const {
        void* raw = nullptr;
        const int rc = GetRecord(position, raw);
        record = static_cast<Record*>(raw);
        return rc;
    }
    // The record at the position, or null.
    Record* Element(unsigned long position) const {
        return static_cast<Record*>(RecordAt(position));
    }
    // Insert or append a copy; 0 or the list's error (the copy is freed then).
    int Insert(unsigned long position, const Record& record) {
        auto* copy = new Record(record);
        const int rc = InsertRecord(position, copy);
        if (rc != 0) delete copy;
        return rc;
    }
    int Append(const Record& record) { return Insert(GetNum(), record); }
    // Frees the record at the position and removes it; flag goes to the list's removal.
    int Delete(unsigned long position, int flag) {
        Record* record = Element(position);
        const int rc = RemoveRecord(position, flag);
        if (rc == 0) FreeRecord(record);
        return rc;
    }
};

class ODCORE_EXPORT OdRevisionLogs : public OdTypedLogList<OdRevisionLog, &OdFreeRevisionLog> {
public:
    explicit OdRevisionLogs(unsigned long capacity) : OdTypedLogList(capacity) {}
};

class ODCORE_EXPORT OdUpdateLogs : public OdTypedLogList<OdUpdateLogEntry, &OdFreeUpdateLogEntry> {
public:
    explicit OdUpdateLogs(unsigned long capacity) : OdTypedLogList(capacity) {}

    // Removes records that a later record of the same index makes redundant (a create after a
    // drop becomes a rebuild, a drop after a create removes both, a repeated create or a
    // rebuild after a create keeps one). 0.
    int DeleteDulicate();
};
