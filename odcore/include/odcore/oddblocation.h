// Database location: turns the full path of a database into the name the storage layer opens (its
// physical name), decides whether a location is a directory holding "objects.dat" (a dictionary's
// "_objects.dat") or a single file, forms the store's file name, creates missing directories, and
// resolves the location of a dictionary.
//
// Paths use '/' (a '\' that a stored or typed path carries separates as well); there are no drive
// letters. Locating a dictionary never changes the process's current directory: the path is
// resolved explicitly. Names that come from stored records or from a peer are canonicalised and
// confined to a root directory: absolute names and ".." are refused.
#pragma once

#include <odcore/odcore_export.h>

#include <odtypes/odstring.h>

#include <cstdint>

// Result codes of the location.
inline constexpr int OdERR_PATH_NOT_FOUND = -2019;
inline constexpr int OdERR_DATABASE_NOT_FOUND = -2031;
inline constexpr int OdERR_IS_DICTIONARY = -2095;
inline constexpr int OdERR_ILLEGAL_NAME = -2002;  // "a parameter has an illegal value"

class ODCORE_EXPORT OdBaseLocation {
public:
    enum : uint16_t {
        ExpectedFile = 0x0001,        // a single file rather than a directory
        ExpectedDictionary = 0x0002,  // the store is "_objects" instead of "objects"
        KindKnown = 0x0004,           // the expected-file bit is decided: no probing
        AlternateStore = 0x0008,      // the store takes the extension "reo"; always probed
    };

    static constexpr const char* StoreName = "objects";
    static constexpr const char* DictionaryStoreName = "_objects";
    static constexpr const char* StoreExtension = "dat";
    static constexpr const char* AlternateExtension = "reo";

    OdBaseLocation() = default;
    explicit OdBaseLocation(uint16_t flags) : flags(flags) {}
    // Flags 0, plus the expected-dictionary bit for a dictionary.
    static OdBaseLocation ForDatabase(bool isDictionary) {
        return OdBaseLocation(isDictionary ? ExpectedDictionary : 0);
    }

    void ExpBaseIsADictionary() { flags |= ExpectedDictionary; }
    void ExpBaseIsAFile() { flags |= ExpectedFile; }
    uint16_t GetFlags() const { return flags; }
    void SetFlags(uint16_t value) { flags = value; }

    // Splits at the last separator (index 0 never counts): 0, or -2019 for fewer than 2 characters
    // or no usable separator. A trailing separator: with skipTrailing 0 head is the path without
    // it (tail unchanged); otherwise the search starts before it and it stays in tail.
    static int CutLastPathComponent(const OdString& path, OdString& head, OdString& tail,
                                    unsigned short skipTrailing);
    // The physical name for the flags: a path of a store file inside a database directory names
    // that directory. 0, -2095 (store kind does not match), -2019 (a store name where a single
    // file is expected); physical is the full path in every failing case.
    int ConstructPhysicalName(const OdString& logicalName, const OdString& fullName,
                              OdString& physicalName) const;
    // The store's file name for a location (the physical name); sets or clears the expected-file
    // bit after probing. 0 or -2031.
    int ConstructFileName(OdString& fileName, const OdString& logicalName, const OdString& location);
    // Makes the directories a new database at the location needs: 0 or -2019.
    int CreateDirectories(const OdString& location) const;
    // Makes a directory with its missing parents: 0 or -2019.
    static int MakeDirectory(const OdString& directory);
    // "." or "." with one separator becomes the database's physical name.
    static void ConstructDictionaryName(const OdString& physicalName, OdString& dictionaryName);
    // The path of a dictionary: "." (or "./") is the database itself; another name is taken
    // relative to the directory that contains the database (the directory that holds a database
    // directory, or the directory of a single-file database) and confined to it. 0 or -2002.
    static int ResolveDictionaryPath(const OdString& physicalName, const OdString& dictionaryName,
                                     OdString& path);
    // root + "/" + the canonical relative name: separators '/' or '\', "." and empty parts
    // dropped; refused (-2002, path untouched) when the name is empty, absolute, carries a drive
    // or contains "..".
    static int ConfineName(const OdString& root, const OdString& name, OdString& path);
    static bool IsSeparator(char c) { return c == '/' || c == '\\'; }

    // The data file of a database: flags in/out (a location value's flags), the physical name in.
    static int MakeDataFileName(uint16_t& flags, OdString& path, const OdString& logicalName,
                                const OdString& physicalName);
    // The directories of a new database (its directory, or the directory holding its file).
    static int MakeDirectory(uint16_t flags, const OdString& physicalName);

private:
    uint16_t flags = 0;
};
