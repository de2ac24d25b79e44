// What the data file's root block needs of the database handle that owns it: its names, the
// open, running and communication modes, its internal transaction manager and the error mapping.
// The database handle derives from this record (or keeps one) and hands it to its root block.
#pragma once

#include <odcore/odcore_export.h>

#include <odtypes/odstring.h>

#include <cstdint>

class TransactionManager;

// Open-mode bits of the database handle.
enum : uint16_t {
    OdOPEN_READONLY = 0x01,
    OdOPEN_EXCLUSIVE = 0x04,
    OdOPEN_RELAXED = 0x10,  // with read-only: others may write; with exclusive: others may read
};

// Running-mode bits read or changed by the root block.
enum : uint16_t {
    OdRUN_REWRITE = 0x02,        // reorganise, reindex, convert
    OdRUN_OLDFORMAT = 0x04,      // open read-only and accept an old store format
    OdRUN_DICTCONVERT = 0x08,    // conversion against the dictionary
    OdRUN_REINDEX = 0x40,
    OdRUN_CONVERSION = 0x800,
    // A read-only open reads a root record failing its checksum, as a rewrite does (a writable
    // open ignores the bit): the maintenance runs check their user so before a rewrite mends it.
    OdRUN_PAST_CHECKSUM = 0x1000,
    // A read-only open without the index file: the open leaves the indexes alone, and a log-in
    // finds its user by reading the data file's records in file order (a writable open ignores
    // the bit). The maintenance runs check their user so when objects.idx is missing.
    OdRUN_NO_INDEX_FILE = 0x0100,
    OdRUN_OPENFAILED = 0x8000,
};

class ODCORE_EXPORT OdDataFileOwner {
public:
    OdDataFileOwner() = default;
    virtual ~OdDataFileOwner();

    // Translate storage-layer codes into the kernel's and record them as the last error:
    // "file or path not found" becomes -2031 for file-level work; other codes pass unchanged.
    virtual int MapFileErrorCodes(int code);
    virtual int MapOperationalErrorCodes(int code);
    // Told the type-manager version of an opened data file.
    virtual void UpdateTypeMgrVersion(uint16_t version);
    // The host name recorded in the lock file (this machine's by default).
    virtual int GetHostName(OdString& name);

    OdString logicalName;
    OdString physicalName;
    OdString logicalDictName;   // logical name of the dictionary (configuration look-ups)
    uint16_t openMode = 0;
    uint16_t runningMode = 0;
    uint16_t communicationMode = 1;  // 1 in this process, 2 inside the database server
    bool isDictionary = false;
    bool isMasterDictionary = false;
    TransactionManager* internalTransaction = nullptr;  // not owned
    int lastError = 0;
    uint16_t typeMgrVersion = 0;

    OdDataFileOwner(const OdDataFileOwner&) = delete;
    OdDataFileOwner& operator=(const OdDataFileOwner&) = delete;
};
