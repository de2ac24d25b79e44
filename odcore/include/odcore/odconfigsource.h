// Sources of configuration trees: the plain source (a name and a path, loads nothing) and the
// file source that finds the configuration file, reads it through the scanner, notices when it
// changed and writes it back.
#pragma once

#include <odcore/odcore_export.h>

#include <odtypes/odstring.h>

#include <cstdint>

class OdConfigTree;

// Largest configuration file the source reads (bytes); larger files are refused.
inline constexpr int64_t OdCONFIG_MAX_FILE_SIZE = 16 * 1024 * 1024;

class ODCORE_EXPORT OdConfigSource {
public:
    OdConfigSource();
    OdConfigSource(OdString fileName, OdString path);
    virtual ~OdConfigSource();

    virtual int32_t GetState();
    virtual const OdString& GetFileName();
    virtual const OdString& GetPath();
    virtual int NeedUpdate();           // 0
    virtual int Load(OdConfigTree* tree);    // 0
    virtual int Reload(OdConfigTree* tree);  // 0
    virtual int Save(OdConfigTree* tree);    // 0

    OdConfigSource(const OdConfigSource&) = delete;
    OdConfigSource& operator=(const OdConfigSource&) = delete;

protected:
    // A plain source reports state 0: it stands for a tree that exists.
    int32_t state = 0;
    OdString fileName;
    OdString path;
};

class ODCORE_EXPORT OdConfigFileSource : public OdConfigSource {
public:
    // Defaults "odax.cfg" and "."; locates the file at once (state 0 found, 2 not found).
    OdConfigFileSource(const OdString& fileName, const OdString& path);
    ~OdConfigFileSource() override;

    // Non-zero when the file's modification time is later than the one recorded at the last
    // load or save.
    int NeedUpdate() override;
    // Reads the file into the tree. -2753 when the file cannot be read or is malformed (a lexeme
    // of 16,384 characters or more, a binary file, a file above OdCONFIG_MAX_FILE_SIZE); the tree
    // is then left unchanged.
    int Load(OdConfigTree* tree) override;
    // Writes the tree's dump to the file: a temporary file (owner-readable only), synced, then
    // renamed over the file. -2753 when it cannot be written; -2002 (nothing written) when the
    // tree holds a key, value or section name the file could not read back unchanged.
    int Save(OdConfigTree* tree) override;

    int64_t GetModificationTime() const { return modificationTime; }

    // Whether others can change the located file: false unless it is a regular file owned by
    // root or this process's user, writable by neither group nor others, in a directory other
    // than the current one. Only such a file may name module directories.
    bool IsProtectedFromOthers() const;

private:
    void Locate();

    int64_t modificationTime = 0;
};
