// Database location.
#include <odcore/oddblocation.h>

#include <odstore/bks.h>

#include <cctype>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

std::string Str(const OdString& s) { return std::string(s.StrGet()); }

// stat follows symbolic links, so a dangling link counts as missing, as does a path that cannot be
// examined.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The cast to unsigned char is needed because tolower is undefined for negative char values other
// than EOF.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The path with its extension (from the last dot of the last component) replaced.
std::string ReplaceExtension(const std::string& path, const char* extension) {
    // Finds where the last component starts, so that a dot in a directory name is not taken for an
    // extension: in "/db.d/store" start is 6 and the dot is at 3, so the new extension is
    // appended. A leading dot, as in ".cfg", is kept as part of the name too.
    size_t start = 0;
    for (size_t i = path.size(); i-- > 0;)
        if (OdBaseLocation::IsSeparator(path[i])) {
            start = i + 1;
            break;
        }
    const size_t dot = path.rfind('.');
    const std::string stem = dot != std::string::npos && dot > start ? path.substr(0, dot) : path;
    return stem + "." + extension;
}

}  // namespace

// Splits "/data/base" into "/data" and "base". With a trailing separator and skipTrailing 0, only
// that separator is cut and tail stays untouched; with skipTrailing set, "/data/base/" gives
// "/data" and "base/".
int OdBaseLocation::CutLastPathComponent(const OdString& pathText, OdString& head, OdString& tail,
                                         unsigned short skipTrailing) {
    const std::string path = Str(pathText);
    const size_t n = path.size();
    if (n < 2) return OdERR_PATH_NOT_FOUND;
    size_t start = n - 1;
    if (IsSeparator(path[n - 1])) {
        if (!skipTrailing) {
            head = OdString(path.substr(0, n - 1).c_str());
            return 0;
        }
        start = n - 2;
    }
    // Index 0 is not tested, so head is never empty and "/data" yields OdERR_PATH_NOT_FOUND.
    for (size_t i = start; i >= 1; --i) {
        if (IsSeparator(path[i])) {
            head = OdString(path.substr(0, i).c_str());
            tail = OdString(path.substr(i + 1).c_str());
            return 0;
        }
    }
    return OdERR_PATH_NOT_FOUND;
}

// Reduces the full name of a store file to the directory that stands for the database, and leaves
// other names as they are. On an error physical still receives the full name.
int OdBaseLocation::ConstructPhysicalName(const OdString&, const OdString& full,
                                          OdString& physical) const {
    OdString directory, last;
    if (CutLastPathComponent(full, directory, last, 0) != 0) {
        physical = full;
        return 0;
    }
    const std::string lastText = Str(last);
    if (Str(full).back() == '/' || Str(full).back() == '\\') {
        // A trailing separator: the directory itself.
        physical = directory;
        return 0;
    }
    // Four characters are cut off below as the ending; a shorter name would make that subtraction
    // wrap round, and one of exactly four would leave nothing to compare.
    if (lastText.size() < 5) {
        physical = lastText.empty() ? directory : full;
        return 0;
    }
    const std::string rest = Lower(lastText.substr(0, lastText.size() - 4));
    if (rest == StoreName) {
        if (flags & ExpectedDictionary) {
            physical = full;
            return OdERR_IS_DICTIONARY;
        }
        // A default store name stands for a directory database, which contradicts ExpectedFile.
        if (flags & ExpectedFile) {
            physical = full;
            return OdERR_PATH_NOT_FOUND;
        }
        physical = directory;
        return 0;
    }
    if (rest == DictionaryStoreName) {
        // Mirrors the test above: OdERR_IS_DICTIONARY reports a mismatch between name and flag in
        // either direction.
        if (!(flags & ExpectedDictionary)) {
            physical = full;
            return OdERR_IS_DICTIONARY;
        }
        if (flags & ExpectedFile) {
            physical = full;
            return OdERR_PATH_NOT_FOUND;
        }
        physical = directory;
        return 0;
    }
    physical = full;
    return 0;
}

// Turns a location into the name of the store file. Unless the kind is known and no alternate
// store is wanted, the location must exist, and what is found on disk sets or clears ExpectedFile.
int OdBaseLocation::ConstructFileName(OdString& fileName, const OdString&, const OdString& location) {
    const std::string loc = Str(location);
    bool isDirectory = false;
    if (!(flags & KindKnown) || (flags & AlternateStore)) {
        if (loc.empty() || !Exists(loc)) return OdERR_DATABASE_NOT_FOUND;
        isDirectory = IsDirectory(loc);
        if (isDirectory) flags &= static_cast<uint16_t>(~ExpectedFile);
        else flags |= ExpectedFile;
    } else {
        isDirectory = !(flags & ExpectedFile);
    }
    if (!isDirectory) {
        fileName = (flags & AlternateStore) ? OdString(ReplaceExtension(loc, AlternateExtension).c_str())
                                            : location;
        return 0;
    }
    // A directory "/data/base" becomes "/data/base/" plus store name, dot and extension; a
    // separator already at the end is not doubled.
    std::string name = loc;
    if (name.empty() || !IsSeparator(name.back())) name += '/';
    name += (flags & ExpectedDictionary) ? DictionaryStoreName : StoreName;
    name += '.';
    name += (flags & AlternateStore) ? AlternateExtension : StoreExtension;
    fileName = OdString(name.c_str());
    return 0;
}

int OdBaseLocation::CreateDirectories(const OdString& location) const {
    // For a file only its parent directory is made, not the file itself.
    if (flags & ExpectedFile) {
        OdString head, tail;
        if (CutLastPathComponent(location, head, tail, 1) != 0) return 0;  // the current directory
        return MakeDirectory(head);
    }
    return MakeDirectory(location);
}

// Makes missing parents first: with only "/a" present, "/a/b/c" creates "/a/b" and then "/a/b/c".
// The recursion ends at an existing path or at a name that cannot be cut further.
int OdBaseLocation::MakeDirectory(const OdString& directory) {
    const std::string dir = Str(directory);
    if (dir.empty() || Exists(dir)) return 0;
    OdString head, tail;
    if (CutLastPathComponent(directory, head, tail, 1) == 0) {
        const int r = MakeDirectory(head);
        if (r != 0) return r;
    }
    // A failed call still counts as success when the directory is there now, for instance because
    // another process made it in between.
    if (bksmkdir(dir.c_str()) != 0 && !IsDirectory(dir)) return OdERR_PATH_NOT_FOUND;
    return 0;
}

// The names "." and "./" mean that the database is its own dictionary; other names stay unchanged.
void OdBaseLocation::ConstructDictionaryName(const OdString& physicalName, OdString& name) {
    const std::string text = Str(name);
    if (text == "." || (text.size() == 2 && text[0] == '.' && IsSeparator(text[1])))
        name = physicalName;
}

// Joins a relative name to the root part by part: root "/r" and name "a//./b" give "/r/a/b". A
// ".." is refused wherever it stands, even in "a/../b", and path is not written on an error.
int OdBaseLocation::ConfineName(const OdString& rootText, const OdString& nameText, OdString& path) {
    const std::string name = Str(nameText);
    if (name.empty() || IsSeparator(name[0])) return OdERR_ILLEGAL_NAME;
    if (name.size() >= 2 && name[1] == ':') return OdERR_ILLEGAL_NAME;  // a drive
    std::vector<std::string> parts;
    std::string part;
    // The loop runs one step past the end so that the last part is closed as well.
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || IsSeparator(name[i])) {
            if (part == "..") return OdERR_ILLEGAL_NAME;
            if (!part.empty() && part != ".") parts.push_back(part);
            part.clear();
        } else {
            part += name[i];
        }
    }
    if (parts.empty()) return OdERR_ILLEGAL_NAME;
    std::string out = Str(rootText);
    while (out.size() > 1 && IsSeparator(out.back())) out.pop_back();
    for (const std::string& p : parts) {
        // A root of "/" already ends in the separator, and an empty root leaves the result
        // relative.
        if (!out.empty() && out.back() != '/') out += '/';
        out += p;
    }
    path = OdString(out.c_str());
    return 0;
}

// A dictionary name is taken relative to the directory holding the database: "/data/base" with
// "dict" gives "/data/dict".
int OdBaseLocation::ResolveDictionaryPath(const OdString& physicalName, const OdString& dictionaryName,
                                          OdString& path) {
    OdString name = dictionaryName;
    ConstructDictionaryName(physicalName, name);
    // The database's own name is returned before ConfineName, which would refuse it when absolute.
    if (Str(name) == Str(physicalName)) {
        path = physicalName;
        return 0;
    }
    // The directory that contains the database.
    std::string physical = Str(physicalName);
    while (physical.size() > 1 && IsSeparator(physical.back())) physical.pop_back();
    // Without a separator the base is the current directory, so "base" with "dict" gives "./dict";
    // a cut at 0 keeps the root, so "/base" gives "/dict".
    size_t cut = std::string::npos;
    for (size_t i = physical.size(); i-- > 0;)
        if (IsSeparator(physical[i])) {
            cut = i;
            break;
        }
    std::string base;
    if (cut == std::string::npos) base = ".";
    else if (cut == 0) base = "/";
    else base = physical.substr(0, cut);
    return ConfineName(OdString(base.c_str()), name, path);
}

int OdBaseLocation::MakeDataFileName(uint16_t& flagsInOut, OdString& path, const OdString& logical,
                                     const OdString& physical) {
    // Works on a temporary location and copies its flags back, so the caller learns whether a file
    // or a directory was found.
    OdBaseLocation location(flagsInOut);
    const int r = location.ConstructFileName(path, logical, physical);
    flagsInOut = location.GetFlags();
    return r;
}

int OdBaseLocation::MakeDirectory(uint16_t flagsIn, const OdString& physical) {
    return OdBaseLocation(flagsIn).CreateDirectories(physical);
}
