// Class look-ups of a master dictionary: unique class numbers, unique class ids, class
// identities and names are translated through the mapping to the sub-schema that holds the
// class and its own class id, and that sub-schema answers; positional walks over all
// sub-schemas; unique ids of identities; aliases; the derived classes of other sub-schemas.
#include <odcore/odmasterdict.h>
#include <odcore/odclassident.h>
#include <odcore/odobject.h>

#include <odcore/odchecker.h>
#include <odcore/odclassident.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>

#include <odbasics/oderror.h>

#include <algorithm>
#include <string>

namespace {

constexpr int kEndOfSet = -2005;
constexpr int kIllegalParameter = -2002;
constexpr int kTypenameNotQualified = -2803;

// Only the low 16 bits decide, as a class number may be wider than a class id: 0x10005 is tested
// as 5.
bool IsUserNumber(unsigned long number) {
    return IsUserClassId(static_cast<unsigned short>(number & 0xFFFFu)) != 0;
}

// A string without text gives an empty key, because building a std::string from a null pointer is
// undefined.
std::string NameKey(const OdString& name) {
    return name.StrGet() ? std::string(name.StrGet()) : std::string();
}

}  // namespace

// ---- translations --------------------------------------------------------------------------------

int OdMasterDict::DictIdOfName(const OdString& name, int16_t& dictId) const {
    // A failed search of the directory, whatever its code, is reported as a sub-schema that is not
    // attached.
    return baseDirectory.FindId(OdString(), name, dictId) == 0 ? 0 : OdERR_SUBSCHEMA_NOT_ATTACHED;
}

int OdMasterDict::SubSchemaOfEntry(OdClassMappingEntry* entry, OdClassDict*& sub) {
    {
        // The entry remembers its sub-schema after the first look-up. The mutex is let go before
        // GetDictionaryById, which may open the sub-schema and then locks the same mutex, and is
        // taken again to store the result. ReleaseChild has the mapping forget these pointers.
        std::lock_guard<std::mutex> lock(cacheMutex);
        if (entry->subSchema) {
            sub = entry->subSchema;
            return 0;
        }
    }
    const int r = GetDictionaryById(static_cast<short>(entry->dictId), sub);
    if (r != 0) return r;
    std::lock_guard<std::mutex> lock(cacheMutex);
    entry->subSchema = sub;
    return 0;
}

int OdMasterDict::ResolveNumber(unsigned long number, unsigned long& schemaNumber,
                                OdClassDict*& sub) {
    // Numbers outside the user range are the same in every sub-schema, so they need no translation
    // and the first sub-schema answers. If there is none, the end-of-set code becomes
    // OdERR_NEED_SUBSCHEMA, which a caller cannot mistake for the end of a walk.
    if (!IsUserNumber(number)) {
        schemaNumber = number;
        const int r = GetDictionaryByOffset(0, sub);
        return r == kEndOfSet ? OdERR_NEED_SUBSCHEMA : r;
    }
    OdClassMappingEntry* entry = nullptr;
    // The number carries no version, so the search ignores it and any version of the class gives
    // the sub-schema and its local number.
    if (mapping->FindByUniqueIdNoVers(OdClassId(static_cast<uint16_t>(number), 0), entry) != 0)
        return OdERR_UNKNOWN_UNIQUE_ID;
    schemaNumber = entry->schemaClassId.GetClass();
    return SubSchemaOfEntry(entry, sub);
}

int OdMasterDict::ResolveId(const OdClassId& uniqueId, OdClassId& schemaId, OdClassDict*& sub) {
    if (!IsUserClassId(&uniqueId)) {
        schemaId = uniqueId;
        const int r = GetDictionaryByOffset(0, sub);
        return r == kEndOfSet ? OdERR_NEED_SUBSCHEMA : r;
    }
    OdClassMappingEntry* entry = nullptr;
    // Unlike ResolveNumber this searches with the version, so the id handed to the sub-schema
    // belongs to exactly the version asked for.
    if (mapping->FindByUniqueId(uniqueId, entry) != 0) return OdERR_UNKNOWN_UNIQUE_ID;
    schemaId = entry->schemaClassId;
    return SubSchemaOfEntry(entry, sub);
}

// Only successful look-ups are cached. A name that is not attached goes to the directory each
// time, so it is found as soon as it has been attached.
int OdMasterDict::SubSchemaOfName(const OdString& schemaName, OdClassDict*& sub) {
    const std::string key = NameKey(schemaName);
    {
        std::lock_guard<std::mutex> lock(cacheMutex);
        const auto hit = nameCache.find(key);
        if (hit != nameCache.end()) {
            sub = hit->second;
            return 0;
        }
    }
    const int r = GetDictionaryByName(schemaName, sub);
    if (r != 0) return r;
    std::lock_guard<std::mutex> lock(cacheMutex);
    nameCache[key] = sub;
    return 0;
}

// ---- by unique class number and id ---------------------------------------------------------------

// The sub-schema of a unique class number answers ask(sub, schema class number).
template <typename Ask>
int OdMasterDict::ByNumber(unsigned long uniqueNumber, Ask ask) {
    unsigned long number = 0;
    OdClassDict* sub = nullptr;
    const int r = ResolveNumber(uniqueNumber, number, sub);
    // The callback runs only after a successful translation, and its own result is returned
    // unchanged. It must use the number it is given: the unique one may mean another class in the
    // sub-schema, or none.
    return r != 0 ? r : ask(sub, number);
}

// The sub-schema of a unique class id answers ask(sub, schema class id).
template <typename Ask>
int OdMasterDict::ById(const OdClassId& uniqueId, Ask ask) {
    OdClassId schemaId;
    OdClassDict* sub = nullptr;
    const int r = ResolveId(uniqueId, schemaId, sub);
    return r != 0 ? r : ask(sub, schemaId);
}

int OdMasterDict::GetClassDesc(OdMetaTypeHandle*& handle, const unsigned long classId) {
    return ByNumber(classId, [&](OdClassDict* sub, unsigned long n) {
        return sub->GetClassDesc(handle, n);
    });
}

int OdMasterDict::GetNewestVersion(OdMetaTypeHandle*& handle, unsigned long classId) {
    return ByNumber(classId, [&](OdClassDict* sub, unsigned long n) {
        return sub->GetNewestVersion(handle, n);
    });
}

int OdMasterDict::GetDescById(OdMetaType*& desc, unsigned long classId) {
    // Cleared before the translation, so desc is also null when the number is unknown and the
    // sub-schema is never asked.
    desc = nullptr;
    return ByNumber(classId, [&](OdClassDict* sub, unsigned long n) {
        return sub->GetDescById(desc, n);
    });
}

int OdMasterDict::GetNewestDesc(OdMetaType*& desc, unsigned long classId) {
    desc = nullptr;
    return ByNumber(classId, [&](OdClassDict* sub, unsigned long n) {
        return sub->GetNewestDesc(desc, n);
    });
}

int OdMasterDict::GetDescByClassId(OdMetaType*& desc, const OdClassId& descid) {
    desc = nullptr;
    return ById(descid, [&](OdClassDict* sub, const OdClassId& id) {
        return sub->GetDescByClassId(desc, id);
    });
}

int OdMasterDict::GetDescByVersion(OdMetaType*& desc, const OdClassId& descid) {
    desc = nullptr;
    return ById(descid, [&](OdClassDict* sub, const OdClassId& id) {
        return sub->GetDescByVersion(desc, id);
    });
}

int OdMasterDict::GetHandleByVersion(OdMetaTypeHandle*& handle, const OdClassId& descid) {
    return ById(descid, [&](OdClassDict* sub, const OdClassId& id) {
        return sub->GetHandleByVersion(handle, id);
    });
}

int OdMasterDict::GetHandle(OdMetaTypeHandle*& handle, const OdClassId& descid) {
    return ById(descid, [&](OdClassDict* sub, const OdClassId& id) {
        return sub->GetHandle(handle, id);
    });
}

// An identity already names its schema and the class id local to it, so the mapping is not needed:
// the schema name picks the sub-schema and the local id is passed on as it is.
int OdMasterDict::GetHandleByIdentifier(OdMetaTypeHandle*& handle,
                                        const OdClassIdentifier* identity) {
    handle = nullptr;
    if (!identity) return kIllegalParameter;
    const OdClassId& local = identity->GetLocalClassId();
    OdClassDict* sub = nullptr;
    int r = 0;
    // Ids outside the user range are common to all sub-schemas, so the schema name is ignored and
    // the first one answers.
    if (!IsUserClassId(&local)) {
        r = GetDictionaryByOffset(0, sub);
        if (r == kEndOfSet) r = OdERR_NEED_SUBSCHEMA;
    } else {
        r = SubSchemaOfName(identity->GetSchemaName(), sub);
    }
    return r != 0 ? r : sub->GetHandleByVersion(handle, local);
}

// ---- by name -------------------------------------------------------------------------------------

int OdMasterDict::GetClassDesc(OdMetaTypeHandle*& handle, const OdString& name) {
    OdString className, schemaName;
    // Three outcomes matter: 0 for a name with its schema, kTypenameNotQualified for a plain class
    // name, which goes through the mapping below, and any other code for a name that is returned
    // as an error.
    const int split = SplitClassName(name, className, schemaName);
    OdClassDict* sub = nullptr;
    if (split == 0) {
        int16_t dictId = 0;
        if (DictIdOfName(schemaName, dictId) != 0) return OdERR_SUBSCHEMA_NOT_ATTACHED;
        const int r = GetDictionaryById(dictId, sub);
        // The sub-schema gets the bare class name, since the schema part has done its work in
        // choosing it.
        return r != 0 ? r : sub->GetClassDesc(handle, className);
    }
    if (split != kTypenameNotQualified) return split;
    OdClassMappingEntry* entry = nullptr;
    int r = 0;
    if (mapping->FindByName(name, entry) == 0) {
        r = SubSchemaOfEntry(entry, sub);
    } else {
        // A plain name missing from the mapping is still tried in the first sub-schema, which then
        // decides whether the class exists.
        r = GetDictionaryByOffset(0, sub);
        if (r == kEndOfSet) r = OdERR_NEED_SUBSCHEMA;
    }
    return r != 0 ? r : sub->GetClassDesc(handle, name);
}

int OdMasterDict::Get(OdMetaType*& desc, const OdString& name) {
    desc = nullptr;
    OdMetaTypeHandle* handle = nullptr;
    const int r = GetClassDesc(handle, name);
    if (r != 0) return r;
    // No error and no handle gives 0 with desc null, so callers have to test desc as well as the
    // result.
    if (!handle) return 0;
    int error = 0;
    desc = handle->GetClassPtr(error, 3);
    return error;
}

int OdMasterDict::GetAliasClassName(const OdString& odaxName, const OdString& key,
                                    OdString& alias) {
    OdString className, schemaName;
    const int split = SplitClassName(odaxName, className, schemaName);
    OdClassDict* sub = nullptr;
    if (split == 0) {
        int16_t dictId = 0;
        if (DictIdOfName(schemaName, dictId) != 0) return OdERR_SUBSCHEMA_NOT_ATTACHED;
        const int r = GetDictionaryById(dictId, sub);
        return r != 0 ? r : sub->GetAliasClassName(className, key, alias);
    }
    // Other than in GetClassDesc, a malformed name is reported here as a key that was not found.
    if (split != kTypenameNotQualified) return OdERR_KEY_NOT_FOUND;
    OdClassMappingEntry* entry = nullptr;
    // A plain name needs an entry in the mapping. There is no fallback to the first sub-schema as
    // there is for class look-ups.
    if (mapping->FindByName(odaxName, entry) != 0) return kTypenameNotQualified;
    const int r = GetDictionaryById(static_cast<short>(entry->dictId), sub);
    return r != 0 ? r : sub->GetAliasClassName(odaxName, key, alias);
}

int OdMasterDict::GetODAXClassName(const OdString& alias, const OdString& key,
                                   OdString& odaxName) {
    // The sub-schemas are asked in directory order and the first that knows the alias wins. Only
    // OdERR_KEY_NOT_FOUND moves on to the next; any other error ends the search.
    for (short offset = 0;; ++offset) {
        OdClassDict* sub = nullptr;
        int r = GetDictionaryByOffset(offset, sub);
        if (r == kEndOfSet) return OdERR_KEY_NOT_FOUND;
        if (r != 0) return r;
        OdString found;
        r = sub->GetODAXClassName(alias, key, found);
        if (r == OdERR_KEY_NOT_FOUND) continue;
        if (r != 0) return r;
        // The schema is added because the bare name may exist in several sub-schemas: "Person"
        // found in the one opened as "Sales" becomes "Person@Sales".
        const std::string qualified = NameKey(found) + "@" + NameKey(NameOf(sub));
        odaxName = OdString(qualified.c_str());
        return 0;
    }
}

// ---- unique ids ----------------------------------------------------------------------------------

OdClassId OdMasterDict::GetUnique(const OdClassIdentifier& identity) const {
    // The reverse of ResolveId. Ids outside the user range are their own unique ids; others are
    // found by local id together with the directory id of their schema, as two schemas may use the
    // same local id.
    const OdClassId& local = identity.GetLocalClassId();
    if (!IsUserClassId(&local)) return local;
    MTXChecker lock("OdMasterDict::GetUnique", 0, this);
    int16_t dictId = 0;
    OdClassMappingEntry* entry = nullptr;
    if (DictIdOfName(identity.GetSchemaName(), dictId) != 0 ||
        mapping->FindByLocalId(local, static_cast<uint16_t>(dictId), entry) != 0)
        return *OdInvalidClassId();
    return entry->uniqueClassId;
}

// ---- positional ----------------------------------------------------------------------------------

uint32_t OdMasterDict::GetNumDescs() {
    // Counts in the same order in which the positional Get below numbers the classes: one
    // sub-schema after the other.
    uint32_t total = 0;
    for (short offset = 0;; ++offset) {
        OdClassDict* sub = nullptr;
        if (GetDictionaryByOffset(offset, sub) != 0) break;
        total += sub->GetNumDescs();
    }
    return total;
}

int OdMasterDict::Get(OdMetaTypeHandle*& handle, unsigned long index,
                      unsigned short versionIndex) {
    for (short offset = 0;; ++offset) {
        OdClassDict* sub = nullptr;
        const int r = GetDictionaryByOffset(offset, sub);
        if (r != 0) return r;
        const unsigned long count = sub->GetNumDescs();
        // The index runs on across the sub-schemas. With 10 and 5 classes, index 12 becomes 2 in
        // the second; index 15 becomes 5, fits nowhere, and the next offset returns the end of the
        // set.
        if (index < count) return sub->Get(handle, index, versionIndex);
        index -= count;
    }
}

int16_t& OdMasterDict::SeekCursor() {
    // Each thread has its own cursor, so walks in different threads do not disturb one another.
    // The reference is used after the lock is released, so the container must keep references
    // valid when other threads insert.
    std::lock_guard<std::mutex> lock(cursorMutex);
    return seekCursors[std::this_thread::get_id()];  // 0 for a thread's first seek
}

int OdMasterDict::GetByKind(OdMetaType*& desc, const OdClassId& kindId, OdSeekMode mode,
                            short count) {
    desc = nullptr;
    // The cursor is the offset of the sub-schema the walk stands in. Being a reference, it keeps
    // its place for this thread's next relative seek.
    int16_t& cursor = SeekCursor();
    if (mode == OdSTART || mode == OdEND) {
        // A seek from the end starts in the last sub-schema. A master with none gets -1 here,
        // which GetDictionaryByOffset answers with the end of the set.
        cursor = mode == OdSTART ? 0 : static_cast<int16_t>(GetNumDictionaries() - 1);
        for (;;) {
            OdClassDict* sub = nullptr;
            const int r = GetDictionaryByOffset(cursor, sub);
            if (r != 0) return r;
            const uint32_t inSub = sub->GetNumDescs();
            if (count < 0 || static_cast<uint32_t>(count) < inSub)
                return sub->GetByKind(desc, kindId, mode, count);
            // Whole sub-schemas are skipped by their class count: from the start with count 12, a
            // first one of 10 classes leaves 2 for the second. From the end the same is done
            // towards offset 0.
            count = static_cast<short>(count - static_cast<short>(inSub));
            cursor = static_cast<int16_t>(cursor + (mode == OdSTART ? 1 : -1));
        }
    }
    // A relative seek moves by one step at most, because it crosses from one sub-schema to the
    // next one at a time.
    if (count < -1 || count > 1) return kIllegalParameter;
    OdSeekMode step = OdCURRENT;
    short position = count;
    for (;;) {
        OdClassDict* sub = nullptr;
        int r = GetDictionaryByOffset(cursor, sub);
        if (r != 0) return r;
        r = sub->GetByKind(desc, kindId, step, position);
        // The first round asks relative to the sub-schema's own position. Any answer but the end
        // of its set, errors included, is final.
        if (r != kEndOfSet) return r;
        // This sub-schema has nothing further in that direction: the next one from its start,
        // or the previous one from its end.
        if (count == 1) {
            cursor = static_cast<int16_t>(cursor + 1);
            step = OdSTART;
        } else {
            cursor = static_cast<int16_t>(cursor - 1);
            step = OdEND;
        }
        // The step across the border is itself the move, so the new sub-schema is asked for its
        // outermost entry and not for one beyond it.
        position = 0;
    }
}

// ---- derived classes of other sub-schemas --------------------------------------------------------

int OdMasterDict::AddForeignDerived(OdMetaClass* cls) {
    ODAX_ASSERT(cls && cls->handle && cls->handle->GetDictionary());
    // Checked again after the assertion, so the method still returns an error where the assertion
    // does not stop the program.
    if (!cls || !cls->handle || !cls->handle->GetDictionary()) return kIllegalParameter;
    OdClassDict* sub = cls->handle->GetDictionary();
    int16_t dictId = 0;
    // The local id alone is not enough to find the mapping entry, so the directory id of the
    // class's own sub-schema is needed too; it stays 0 for ids outside the user range.
    if (IsUserClassId(&cls->descid) && DictIdOfName(NameOf(sub), dictId) != 0)
        return OdERR_SUBSCHEMA_NOT_ATTACHED;
    OdClassMappingEntry* entry = nullptr;
    if (mapping->FindByLocalId(cls->descid, static_cast<uint16_t>(dictId), entry) != 0)
        return OdERR_KEY_NOT_FOUND;
    for (const OdClassId& derivedId : entry->derivedIds) {
        OdMetaTypeHandle* derived = nullptr;
        // The derived ids are unique ids, so they go through the master's look-up. This may open
        // the sub-schema that holds the derived class.
        const int r = GetHandleByVersion(derived, derivedId);
        ODAX_ASSERT(r == 0 && derived);
        // A derived class that cannot be found is left out and the others are still added.
        if (r != 0 || !derived) continue;
        const auto& known = cls->GetDerived();
        // Handles already known are not added twice, so the method can be called again for the
        // same class. ReleaseChild takes such links back through ForgetForeignDerived.
        if (std::find(known.begin(), known.end(), derived) == known.end()) cls->AddDerived(derived);
    }
    return 0;
}
