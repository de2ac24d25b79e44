// The database lock file: a small text file beside a data file that records every open of the
// database (logical and physical name, open mode, the endpoints through which the opening process
// can be reached). A new open is compared with the recorded ones and refused when they conflict;
// at close its entry is removed and the file deleted when no entry is left.
//
// Text format ("\n" line ends): "# database lock file", "0xfade", "# number of apps", N, then per
// open "# names and openmode", "logical,physical,mode", "# number of protocols", M and per
// endpoint "# protocol", "protocol,host,extra1,server,extra2"; last "# end of database lock file".
// Field text is escaped (%XX for '%', ',', blank, tab, line ends and '#'), so any name survives a
// write and a read. The endpoint of an open made in this process carries the process id in its
// third field, so an entry left by a process that has ended is recognised and dropped.
//
// Registering and unregistering hold an exclusive advisory lock on the open file for the whole
// read-change-write; one that meets another in progress waits for it, at most ten seconds, then
// fails with -2702. Creation is one atomic exclusive create, so two processes never both believe
// they made the file; a creator that cannot lock its new file removes it while it is still empty.
// A file left empty or cut short (a process ended while creating or writing it) shows no live
// holder and counts as holding no entries.
#pragma once

#include <odcore/odcore_export.h>

#include <odbasics/odlinkedlist.h>
#include <odtypes/odstring.h>

#include <cstdint>
#include <string>

// Result codes of the lock file.
inline constexpr int OdERR_LF_DATAFILE_MISSING = -2031;  // the data file does not exist
inline constexpr int OdERR_LF_EXISTS = -2701;            // the lock file refuses this open
inline constexpr int OdERR_LF_OPEN = -2702;              // cannot open, create, read or delete
inline constexpr int OdERR_LF_MAGIC = -2703;             // magic number mismatch
inline constexpr int OdERR_LF_MISSING = -2704;           // no lock file (information request)

inline constexpr uint32_t OdLF_MAGIC = 0xFADE;

// One endpoint of an open.
class ODCORE_EXPORT OdLF_Protocol : public OdLinkedListItem {
public:
    OdLF_Protocol() = default;
    ~OdLF_Protocol() override;

    OdString protocol;
    OdString host;
    OdString extra1;
    OdString serverName;
    OdString extra2;
};

// One open of the database; owns its endpoints.
class ODCORE_EXPORT OdLF_Apps : public OdLinkedListItem {
public:
    OdLF_Apps() = default;
    ~OdLF_Apps() override;  // deletes the endpoints first

    OdLinkedList protocols;
    OdString logicalName;
    OdString physicalName;
    int16_t openMode = 0;

    OdLF_Protocol* FirstProtocol() const { return static_cast<OdLF_Protocol*>(protocols.GetHead()); }
    OdLF_Apps* Next() const { return static_cast<OdLF_Apps*>(GetNext()); }
};

// The parsed contents of a lock file: its entries in file order. Deleting it deletes them.
class ODCORE_EXPORT OdLockFileInfo : public OdLinkedList {
public:
    OdLockFileInfo() = default;
    ~OdLockFileInfo() override;

    OdLF_Apps* First() const { return static_cast<OdLF_Apps*>(GetHead()); }
    int Count() const;
};

// One endpoint of the database server as the server reports it: protocol name, host name, an
// unset text, the server's name, an unset text (unset texts are null).
struct OdCommInfo {
    const char* protocol = nullptr;
    const char* host = nullptr;
    const char* unset1 = nullptr;
    const char* serverName = nullptr;
    const char* unset2 = nullptr;
};

// The database server's main object as the kernel sees it. Its constructor stores it in the
// process-wide server-context cell and its destructor clears the cell.
class ODCORE_EXPORT OdMainServer {
public:
    OdMainServer();
    virtual ~OdMainServer();
    // The server's endpoints and their number.
    virtual int GetCommInfos(OdCommInfo*& infos) = 0;
    // The process-wide cell: null until a server main object exists in this process.
    static OdMainServer** GetOdMainServerContext();

    OdMainServer(const OdMainServer&) = delete;
    OdMainServer& operator=(const OdMainServer&) = delete;
};

// The lock file's name: base (the data-file path without its extension) and lock extension (the
// extension with its first character replaced by '_', or "_lf" without extension). Always 0.
ODCORE_EXPORT int LockFileName(const OdString& dataFile, OdString& base, OdString& extension);
// base + "." + extension.
ODCORE_EXPORT OdString LockFilePath(const OdString& dataFile);
// 1 when the data file and its lock file both exist, else 0.
ODCORE_EXPORT int LockFileExists(const OdString& dataFile);
// Deletes the lock file (clearing a lock left behind): 0, -2031 without data file, -2702 when the
// lock file cannot be deleted.
ODCORE_EXPORT int DeleteLockFile(const OdString& dataFile);
// info := null, then the parsed contents (the caller deletes them): -2031 without data file, -2704
// without lock file, -2702 when it cannot be opened, else ReadLockFile's result.
ODCORE_EXPORT int GetDatabaseLockFileInfo(const OdString& dataFile, OdLockFileInfo*& info);

// Reads a lock file from an open descriptor (from its start); a null info gets a new list and
// parsed entries are appended. 0, -2702 (empty, unreadable or truncated), -2703 (magic).
ODCORE_EXPORT int ReadLockFile(int fd, OdLockFileInfo*& info);
// Writes the list from the start of the file and cuts the file to the text written. 0 or -2702.
ODCORE_EXPORT int WriteLockFile(int fd, const OdLockFileInfo& info);
// The same on text.
ODCORE_EXPORT int ParseLockFileText(const std::string& text, OdLockFileInfo*& info);
ODCORE_EXPORT std::string FormatLockFileText(const OdLockFileInfo& info);

// One open as the lock file records it.
struct ODCORE_EXPORT OdLockFileOpen {
    OdString dataFile;        // path of the data file
    OdString logicalName;
    OdString physicalName;
    int16_t openMode = 0;     // 0x01 read-only, 0x04 exclusive, 0x10 relaxed sharing
    uint16_t communicationMode = 1;  // 1 in this process, 2 inside the database server
    OdString hostName;        // empty: this machine's host name
};

// Records the open: 0, -2031, -2701, -2702 (cannot open, lock within the bound, or write), -2703.
ODCORE_EXPORT int OdLockFileRegister(const OdLockFileOpen& open);
// Removes this open's own entry (and entries of ended processes); deletes the file when no entry
// is left. 0 (also without lock file), -2031, -2702, -2703.
ODCORE_EXPORT int OdLockFileUnregister(const OdLockFileOpen& open);
// Removes a lock file left behind, but never that of a live holder: refused with -2701 while
// the data file is held open (its open-file-description lock) or while the file records an
// entry that is not known to be gone (only entries of processes of this machine, hostName or
// this machine's name when empty, that no longer run are known to be gone). 0 (also without
// lock file), -2031 without data file, -2702 when the file cannot be locked or deleted, -2703
// for a file that is no lock file (left alone).
ODCORE_EXPORT int OdRemoveLockFileOfEndedHolders(const OdString& dataFile,
                                                 const OdString& hostName = OdString());
// 1 when the conflict rules refuse an open of the mode beside the entries, else 0.
ODCORE_EXPORT int OdLockFileRefuses(int16_t openMode, const OdLockFileInfo& entries);
