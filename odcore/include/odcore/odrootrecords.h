// The root-level records of a data file: up to six variable-length records whose block numbers
// the root block keeps in its record slots, and the versions and logs of the dictionary state a
// database was written with. Every record is one block-file record written from a memory file;
// bytes 0 to H-1 (H = the data file's record-header length) belong to the block file.
//
//   slot  holds                                         written by
//      0  the root record itself                        OdRootBlock
//      1  directory of the databases of a server        the server
//      2  revision log                                  SetVersions
//      3  schema record of a dictionary                 StoreRawMemFile
//      4  update log                                    SetVersions
//      5  class mapping of a master dictionary          StoreRawMemFile
//
// Revision log (slot 2), little-endian, offsets from byte H:
//   offset     size  field
//        0        4  count of entries
//   4+11*i        2  revision of entry i
//   6+11*i        2  change-kind bits of entry i
//   8+11*i        7  date-time of entry i (stored form of the type manager)
//   4+11*count    -  filler 0xFF to the end
// A new record is 512 bytes with the header; it grows to exactly H + 4 + 11*count when the
// entries no longer fit and is never shortened.
//
// Update log (slot 4), offsets from byte H:
//   offset  size  field
//        0     4  first (carried over unchanged; 0 in a new record)
//        4     4  count of entries
//        8     -  entries: revision (2), change kind (2), class number (2), service name and
//                 index name in the type manager's stored string form
// The record is exactly H + 8 + the entries long; a new record's header bytes are zero.
//
// None of these locks beyond the block file's own lock; callers hold the database lock.
#pragma once

#include <odcore/odcore_export.h>
#include <odcore/oddictversion.h>
#include <odcore/odrevlog.h>

#include <cstdint>
#include <vector>

class MemFile;
class OdRootBlock;

// Root flag of a data file that holds a dictionary.
inline constexpr uint16_t OdROOT_FLAG_DICTIONARY = 0x0040;

// Results of the version comparison of a database with its dictionary.
inline constexpr int OdERR_DICT_DATE_MISMATCH = -2077;  // dictionary date differs
inline constexpr int OdERR_DICT_EVOLVED = -2074;        // update the database
inline constexpr int OdERR_DICT_WRONG_BRANCH = -7001;   // other branch or older dictionary
inline constexpr int OdWARN_DICT_OLDER_REVISION = 7000; // the dictionary has an older revision
inline constexpr int OdERR_DB_OLDER_VERSION = -2038;    // database older: convert
inline constexpr int OdERR_ILLEGAL_PARAMETER = -2002;   // "a parameter has an illegal value"

// Size of a new revision-log record, header included.
inline constexpr uint32_t OdREVLOG_NEW_RECORD_SIZE = 512;
inline constexpr uint32_t OdREVLOG_ENTRY_SIZE = 11;

class ODCORE_EXPORT OdRootRecords {
public:
    // The root block must be open; it is not owned.
    explicit OdRootRecords(OdRootBlock* root);

    // Writes mf (its whole length; data from byte H on) as the record of slot 3 or 5: a new
    // record puts its block number into the slot and writes the root record. 0; -2002 for any
    // other slot (the root record and the logs are never overwritten from outside); -2038 for
    // slot 5 of a data file of format 14 or lower; block-file errors (the previous record stays).
    int StoreRawMemFile(MemFile* mf, unsigned short slot);
    // Reads the record of slot 3 or 5 into mf (header bytes included, mf cut to the record's
    // length). An empty slot: 0 and mf untouched. Same refusals as the store; read errors.
    int LoadRawMemFile(MemFile* mf, unsigned short slot);

    // The directory of databases (slot 1), written and read as the raw records above; the
    // directory owns the record's layout.
    int StoreDirectoryRecord(MemFile* mf);
    int LoadDirectoryRecord(MemFile* mf);

    // Records the dictionary state: the three version words, a revision-log entry (rev; its
    // revision 0xFFFF stands for revision) and update-log entries (upd, likewise). A plain
    // database then takes dictionaryState (the dictionary's current state) as its version
    // record when given; a dictionary whose creation date is zero takes the file's creation
    // time. The root record is written last: the result of that write, or the first error of a
    // log read or write, in which case neither the root record nor its fields change.
    int SetVersions(uint16_t structure, uint16_t index, uint16_t revision,
                    const OdRevisionLog* rev, const OdUpdateLogs* upd,
                    const OdDictVersInfo* dictionaryState = nullptr);
    // Appends to revs and upds the entries of both logs with a revision of fromRevision or
    // higher; header words from the records (revs: 0 and count; upds: first and count). 0, or
    // the first read or decode error (-2099 for a damaged record).
    int GetRevision(uint16_t fromRevision, OdRevisionLogs& revs, OdUpdateLogs& upds);

    // The dictionary state the file records: 1 with info; a dictionary whose creation date is
    // zero reports the file's creation time.
    int GetDictVersInfo(OdDictVersInfo& info) const;
    // Run on a dictionary's records with the state a database recorded: 0 when they fit,
    // -2077, -2074, -7001, 7000 (see the comparison in odrootrecords.cpp), or a read error.
    // A plain database answers 0.
    int ExamineRevLog(const OdDictVersInfo& want);

    bool IsDictionary() const;
    // The record-header length H of the data file; 0 when unknown.
    uint16_t HeaderLength();

    // The public code of a failed dictionary open.
    static int MapOpenDictionaryErrorCodes(int code);

private:
    int ReadSlot(unsigned slot, MemFile& mf, uint32_t& total);
    int WriteSlot(unsigned slot, MemFile& mf, uint32_t total, uint32_t& newId);
    int CheckRawSlot(unsigned short slot) const;
    int StoreSlot(MemFile* mf, unsigned short slot);
    int LoadSlot(MemFile* mf, unsigned short slot);
    int ReadRevisions(std::vector<OdRevisionLog>& entries, bool& present);

    OdRootBlock* root;
    uint16_t headerLength = 0;
};
