// Preparing index definitions: the class hierarchy look-ups they need, the key lengths of the
// entry kinds, and turning an entry tree into the member paths a persistent class keeps
// (OdIdxEntry::MakeIndexMP, OdIdxDesc::Prepare, OdIndexDesc::Prepare and the class's step that
// prepares all its indexes).
//
// Key lengths: a member entry's key is its significance (doubled for a string with code-set
// collation) plus null_len, the stored length of an empty value of a variable-length type. A
// path carries its key length in one byte, so a key longer than the service's maximum (254 for
// the built-in service) or than 255 is refused with -2062 rather than cut.
#include <odcore/odadmin.h>
#include <odcore/odclassdict.h>
#include <odcore/odclassident.h>
#include <odcore/odconfigstore.h>
#include <odcore/odidxdesc.h>
#include <odcore/odindexkeyextractor.h>
#include <odcore/odindexmp.h>
#include <odcore/odindexservice.h>
#include <odcore/odinit.h>
#include <odcore/odmember.h>
#include <odcore/odmemberpath.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odparams.h>

#include <odbasics/oderror.h>
#include <odsys/smp_io.h>
#include <odtypes/odtypeentry.h>
#include <odtypes/odtypemgr.h>

#include <atomic>
#include <new>
#include <string>

#include "odschemaconfig.h"

namespace {

constexpr int kEndOfSet = -2005;
constexpr int kClassNotFound = -2003;
// Given when no path can be made for a member, or when the parent path is neither a class path nor
// a compound one.
constexpr int kNoPath = -2998;
constexpr int kNoClassPath = -2999;  // also: not offered by this kind
constexpr uint16_t kDefaultSignificance = 10;
constexpr uint16_t kFulltextKeyLength = 8;
constexpr int kLargestPathKey = 0xFF;  // a path keeps its key length in one byte
constexpr uint16_t kReadOnlyOpenMode = 1;
// Relations with this bit are passed over when OdPrepareClassIndexes takes over the index paths of
// the bases.
constexpr uint32_t kInheritSkipped = 0x01;
constexpr int32_t kUnreadTraceLevel = -1;

// Read from the configuration at the first use and kept for the whole process.
// OdResetIndexTraceLevel puts the marker value back, so that the next use reads it again.
std::atomic<int32_t> indexTraceLevel{kUnreadTraceLevel};

// FindMemberInHierarchy calls Prepare on a class only if its state is neither of these two.
bool IsPrepared(int32_t state) { return state == 2 || state == 4; }

std::string Narrow(const OdString& text) {
    const char* s = text.StrGet();
    return s ? s : "";
}

void ConsoleLine(const std::string& line) {
    if (smp_io* console = GetConsole()) {
        const std::string text = line + "\n";
        console->Print(text.c_str(), static_cast<int>(text.size()));
    }
}

OdConfigStore* ProcessConfig() {
    // Both the cell and the pointer in it can be null, so both are tested before the root is used.
    OdRoot** cell = OdBase::ODAX();
    return cell && *cell ? (*cell)->GetConfig() : nullptr;
}

OdMetaClass* LoadedClass(OdMetaTypeHandle* handle) {
    OdMetaType* desc = handle ? handle->GetClassDesc() : nullptr;
    return desc ? desc->AsMetaClass() : nullptr;
}

// The database that stores the class's descriptions (the dictionary), or null.
OdBase* DictionaryOf(OdMetaClass* cls) { return cls ? cls->GetDictionary() : nullptr; }

OdTypeMgr* TypesOf(OdMetaClass* cls) {
    OdBase* dict = DictionaryOf(cls);
    OdTypeMgr* types = dict ? dict->GetTypeMgr() : nullptr;
    // A class without a dictionary still gets a type manager, the default one, so that key lengths
    // can be worked out for it.
    return types ? types : OdTypeMgr::DefaultTypeMgr(nullptr);
}

// The open mode of the database that holds the entry; 0 when it belongs to none.
uint16_t OpenModeOf(const OdIdxEntry& entry) {
    OdBase* base = entry.GetBase();
    return base ? base->GetOpenMode() : 0;
}

// The member of the entry with its layout entry, and whether only the dictionary's current
// description of the class has it (the stored version of the class lacks it).
struct ResolvedMember {
    OdMember* member = nullptr;
    OdMemberParam* param = nullptr;
    bool foundLate = false;
};

int ResolveMember(OdIdxEntry& entry, const OdString& name, OdMetaPersClass* cls,
                  OdMetaClass* cur, bool searchCurrentVersion, ResolvedMember& out) {
    // Clears what an earlier search left behind, so foundLate is true only if this call sets it.
    out = ResolvedMember();
    OdMetaClass* layout = cls ? static_cast<OdMetaClass*>(cls) : cur;
    int rc = FindMemberInHierarchy(layout, cur, name, out.member, out.param);
    // Only a missing member leads to the second search, and only if the caller asks for it. The
    // member and full-text entries do, and class entries do not.
    if (rc != OdERR_IDX_MEMBER_NOT_FOUND || !searchCurrentVersion) return rc;
    OdBase* base = entry.GetBase();
    OdClassDict* dict = base ? base->cast2OdClassDict() : nullptr;
    if (!dict || !cur) return rc;
    OdMetaType* currentCur = nullptr;
    OdMetaType* currentCls = nullptr;
    if (dict->GetDescByClassId(currentCur, cur->GetDescId()) < 0 || !currentCur) return rc;
    if (cls && (dict->GetDescByClassId(currentCls, cls->GetDescId()) < 0 || !currentCls))
        return rc;
    OdMetaClass* newCur = currentCur->AsMetaClass();
    OdMetaClass* newLayout = currentCls ? currentCls->AsMetaClass() : newCur;
    // If the dictionary hands back the very same descriptions, a second search would end like the
    // first, so the first result stands.
    if (!newCur || !newLayout || (newCur == cur && newLayout == layout)) return rc;
    rc = FindMemberInHierarchy(newLayout, newCur, name, out.member, out.param);
    // MakeIndexMP of the member and full-text entries turns this into OdIDXMP_MEMBER_MISSING on
    // the path.
    out.foundLate = rc == 0;
    return rc;
}

// Owner, entry, unique and (where asked) descending marks of a path, and its index number.
void CommonSettings(OdIdxEntry& entry, OdMetaPersClass* cls, OdIndexMP* path, OdIndexMP* parent,
                    bool descendingMark) {
    path->ownerHandle = cls ? cls->handle : nullptr;
    path->SetIdxEntry(&entry);
    // Unique is expressed by taking the duplicates bit away. For other entries the flag stays as
    // the path was created.
    if (entry.IsUnique()) path->keyFlags &= static_cast<uint8_t>(~OdIDXMP_DUPLICATES);
    if (descendingMark && entry.IsDescending()) path->orderFlags |= OdIDXMP_DESCENDING;
    // A path below another one copies the number of its parent. The parent must therefore have
    // been through here before its sub-entries are made into paths, and the MakeIndexMP methods
    // keep to that order.
    if (parent) {
        path->logicalIndexId = parent->logicalIndexId;
        return;
    }
    if (!cls) return;
    OdIndexDesc* index = nullptr;
    int16_t position = 0;
    for (int rc = cls->GetIdxDesc(index, 0, OdSTART); rc == 0;
         rc = cls->GetIdxDesc(index, 1, OdCURRENT), ++position) {
        // Matches by name, so indexName must be set on the entry beforehand. OdIdxDesc::Prepare
        // does this for the root, and the class and compound entries pass it down.
        if (index && index->indexname == entry.indexName) {
            // Numbers start at 1: the first index description of the class gives 1, the third
            // gives 3. Without a match the path keeps the number it has.
            path->logicalIndexId = static_cast<int16_t>(position + 1);
            return;
        }
    }
}

// Links a finished path into its parent, or registers a root path at the class; on failure
// (rc not 0) the path is destroyed instead. The result is rc, or the registration's failure.
int LinkPath(OdMetaPersClass* cls, OdIndexMP* path, OdIndexMP* parent, int rc) {
    // Whatever the outcome, this function takes the path over: it is linked, registered or
    // released. Callers must not use or release it afterwards, so they pass their errors through
    // here instead of cleaning up themselves.
    if (rc != 0) {
        path->Forget();
        return rc;
    }
    if (parent) {
        // A class path holds one sub-path, while a compound path collects its components in order.
        if (OdIndexClassMP* classPath = parent->AsClassMP()) {
            classPath->SetSubPath(path);
            return 0;
        }
        if (OdIndexCompoundMP* compound = parent->AsCompoundMP()) {
            rc = compound->AppendComponent(path);
            if (rc != 0) path->Forget();
            return rc;
        }
        path->Forget();
        return kNoPath;
    }
    if (!cls) {
        path->Forget();  // nobody would keep it
        return 0;
    }
    rc = RegisterIndexMP(cls, path);
    if (rc != 0) path->Forget();
    return rc;
}

bool MarksContainer(OdIndexMP* path) { return (path->keyFlags & OdIDXMP_CONTAINER) != 0; }

// Whether the path or any path below it passes through a container.
bool PassesThroughContainer(OdIndexMP* path) {
    // Looks at the paths below as well, because a member entry marks its own path for a container
    // but not the parent's. The recursion follows the sub-path of a class path and the components
    // of a compound one.
    if (!path) return false;
    if (MarksContainer(path)) return true;
    if (OdIndexClassMP* classPath = path->AsClassMP())
        return PassesThroughContainer(classPath->subPath);
    if (OdIndexCompoundMP* compound = path->AsCompoundMP()) {
        OdIndexMP* component = nullptr;
        for (long i = 0; compound->GetComponent(component, i) == 0; ++i)
            if (PassesThroughContainer(component)) return true;
    }
    return false;
}

int32_t TraceLevel() {
    int32_t level = indexTraceLevel.load();
    if (level == kUnreadTraceLevel) {
        level = OdSchemaConfigValue("debug", "index");
        indexTraceLevel.store(level);
    }
    return level;
}

// The first of the sections (most specific first) that has "disable" decides.
bool IsDisabled(const OdString& dictionary, const OdString& index, const OdString& className,
                const OdString& service) {
    OdConfigStore* config = ProcessConfig();
    if (!config) return false;
    const OdString schemata("schemata");
    const OdString indexes("indexes");
    // The empty string at the end of each list marks its end for the configuration.
    const OdString perClass[] = {schemata, dictionary, indexes, index, OdString("classes"),
                                 className, OdString()};
    const OdString perIndex[] = {schemata, dictionary, indexes, index, OdString()};
    const OdString perService[] = {schemata, dictionary, OdString("services"), service,
                                   OdString()};
    for (const OdString* section : {perClass, perIndex, perService}) {
        unsigned short value = 0;
        // The first section that has the key ends the search even when it says 0. With disable=0
        // in the section of the class and disable=1 in that of the index, the index stays in use
        // for this class.
        if (config->Get(OdString("disable"), value, section) == 0) return value != 0;
    }
    return false;
}

}  // namespace

void OdResetIndexTraceLevel() { indexTraceLevel.store(kUnreadTraceLevel); }

// ---- class hierarchy look-ups ------------------------------------------------------------------

OdMetaClass* FindClassInHierarchy(OdMetaClass* cls, const OdString& name) {
    if (!cls) return nullptr;
    if (cls->GetTypeName() == name) return cls;
    OdInherit* relation = nullptr;
    // Goes through all bases, each one to its full depth before the next. The member search below
    // follows first bases alone.
    for (long i = 0; cls->GetInherit(relation, i, OdSTART) == 0; ++i) {
        OdMetaClass* base = relation ? LoadedClass(relation->linkedType) : nullptr;
        // A relation that leads back to the class itself is skipped, as it would recurse without
        // end.
        if (!base || base == cls) continue;
        if (OdMetaClass* found = FindClassInHierarchy(base, name)) return found;
    }
    return nullptr;
}

// Works in two steps: the name is looked up among the members of start and its first bases, then
// the member's id gives its layout entry. Both must succeed for a result of 0. After a failure
// param is null, but member may still be set, so callers have to go by the result.
int FindMemberInHierarchy(OdMetaClass* layoutClass, OdMetaClass* start, const OdString& name,
                          OdMember*& member, OdMemberParam*& param) {
    member = nullptr;
    param = nullptr;
    // Only the chain of first bases is searched: a member of a second base is not found.
    for (OdMetaClass* cls = start; cls && !member;) {
        OdMember* candidate = nullptr;
        for (long i = 0; cls->GetMember(candidate, i, OdSTART) == 0; ++i) {
            if (candidate && candidate->membername == name) {
                member = candidate;
                break;
            }
        }
        if (member) break;
        OdInherit* first = nullptr;
        if (cls->GetInherit(first, 0, OdSTART) != 0 || !first) break;
        OdMetaClass* base = LoadedClass(first->linkedType);
        // A class whose first base is itself ends the search here instead of looping.
        cls = base == cls ? nullptr : base;
    }
    if (!member) return OdERR_IDX_MEMBER_NOT_FOUND;

    const void* id = member->GetMemberId();
    // The layout class comes first, because the path is to describe the member's place in its
    // objects. The start class is the fallback.
    if (layoutClass && layoutClass->memberParams.Find(param, id) == 0 && param) return 0;
    param = nullptr;
    if (!start) return OdERR_IDX_MEMBER_NOT_FOUND;
    // Its layout entries are looked up after it has been prepared. The call is skipped for a class
    // already in that state.
    if (!IsPrepared(start->linkState) && start->Prepare() != 0) return OdERR_IDX_MEMBER_NOT_FOUND;
    if (start->memberParams.Find(param, id) == 0 && param) return 0;
    param = nullptr;
    return OdERR_IDX_MEMBER_NOT_FOUND;
}

int RegisterIndexMP(OdMetaPersClass* cls, OdIndexMP* path) {
    if (!cls) return 0;
    return cls->AppendIndexMP(path);
}

// ---- key lengths -------------------------------------------------------------------------------

int OdIdxEntry::AddKeyLength(short&) { return kNoClassPath; }
// Entry kinds that do not override this have no path to offer and answer with an error.
int OdIdxEntry::MakeIndexMP(OdMetaPersClass*, OdMetaClass*, OdIndexMP*) { return kNoClassPath; }

// Adds to total instead of setting it, so one variable can collect several entries. A significance
// of 0 is replaced by 10 for good. With null_len 2 such an entry adds 12. Since null_len is set in
// MakeIndexMP, that has to run first.
int OdIdxMemberEntry::AddKeyLength(short& total) {
    if (GetSignificance() == 0) SetSignificance(kDefaultSignificance);
    total = static_cast<short>(total + GetSignificance() + null_len);
    return 0;
}

int OdIdxClassEntry::AddKeyLength(short& total) {
    // For a class entry the significance is the total length of what lies below it, so a value
    // already there is used without going down again.
    if (GetSignificance() != 0) {
        total = static_cast<short>(total + GetSignificance());
        return 0;
    }
    // Counts from 0 instead of adding straight to total, so that the significance holds this
    // entry's share alone. If total is 12 and the sub-entry needs 14, the significance becomes 14
    // and total 26.
    short inner = 0;
    const int rc = pSubEntry ? pSubEntry->AddKeyLength(inner) : 0;
    SetSignificance(static_cast<uint16_t>(inner));
    if (rc == 0) total = static_cast<short>(total + GetSignificance());
    return rc;
}

int OdIdxCompoundEntry::AddKeyLength(short& total) {
    int rc = 0;
    if (GetSignificance() == 0) {
        // Summed wider than the components count, so that many long components cannot wrap
        // around into a small length.
        int sum = 0;
        OdIdxEntry* component = nullptr;
        for (long i = 0; rc == 0; ++i) {
            const int got = Get(component, i, OdSTART);
            // The end of the list is the normal way out. Another result is kept in rc and
            // returned.
            if (got == kEndOfSet) break;
            short part = 0;
            rc = got != 0 ? got : component ? component->AddKeyLength(part) : 0;
            sum += part;
        }
        // A sum equal to the maximum is still accepted: with 254, components of 200 and 54 pass
        // and 200 and 55 do not. On refusal the significance stays 0.
        if (rc == 0 && sum > GetMaxKeyLength())
            rc = OdERR_IDX_KEY_TOO_LONG;
        else if (rc == 0)
            SetSignificance(static_cast<uint16_t>(sum));
    }
    total = static_cast<short>(total + GetSignificance());
    return rc;
}

int OdIdxFulltextEntry::AddKeyLength(short& total) {
    // Full-text keys have a fixed length, so a configured or provisional significance is
    // overwritten.
    SetSignificance(kFulltextKeyLength);
    total = static_cast<short>(total + kFulltextKeyLength);
    return 0;
}

// ---- member paths ------------------------------------------------------------------------------

int OdIdxMemberEntry::MakeIndexMP(OdMetaPersClass* cls, OdMetaClass* cur, OdIndexMP* parent) {
    ResolvedMember found;
    int rc = ResolveMember(*this, membername, cls, cur, true, found);
    if (rc != 0) return rc;
    // Apply makes a new path for the member. From here on it must end in LinkPath, whether it
    // succeeds or fails.
    OdIndexMP* path = found.param->Apply(cur, parent, 0);
    if (!path) return kNoPath;
    if (found.foundLate) {
        if (OdIndexMemberMP* memberPath = path->AsMemberMP())
            memberPath->memberFlags |= OdIDXMP_MEMBER_MISSING;
    }
    // A member entry is the end of a chain and needs a plain value. A member that gives a class
    // path is refused, and LinkPath releases the path.
    if (path->AsClassMP()) return LinkPath(cls, path, parent, OdERR_IDX_CLASS_PATH);

    OdTypeMgr* types = TypesOf(cur);
    const char typeId = path->GetTypeCode();
    const bool validType = types && OdTypeMgr::IsValidType(typeId);
    const bool variable = validType && types->IsFixed(typeId) == 0;
    bool computed = false;
    // A variable-length type stores some bytes even for an empty value. They are measured on an
    // empty value created for the purpose and kept in null_len, which AddKeyLength adds later.
    if (variable) {
        void* empty = types->Create(typeId, 1);
        const int32_t length = empty ? types->DiskLenGet(typeId, empty, 1, 1, 8) : 0;
        if (empty) types->Delete(typeId, empty, 1);
        null_len = static_cast<int16_t>(length > 0 ? length : 0);
        // The stored length of a variable-length type sets no natural limit, so a default of 10 is
        // used when nothing is configured.
        if (GetSignificance() == 0) SetSignificance(kDefaultSignificance);
    } else if (validType && GetSignificance() == 0) {
        // A fixed-length type is indexed whole when no significance is given: the length covers
        // all array items of the member.
        const int32_t length = types->DiskLenGetFromMemFile(
            typeId, nullptr, 1, static_cast<uint32_t>(path->GetNumArrayItems()));
        SetSignificance(static_cast<uint16_t>(length > 0 ? length : 0));
        computed = true;
    }
    const bool doubled = typeId == OdT_STRING && UseCodeset();
    // With a significance of 20, code-set collation and a null_len of 1 the key takes 20 * 2 + 1 =
    // 41 bytes. The part for the empty value is not doubled.
    const int keyLength = GetSignificance() * (doubled ? 2 : 1) + null_len;
    // The service's maximum is checked for user classes outside read-only mode, and only if the
    // type is variable or the length was computed here. The limit of 255 in the test below applies
    // without these conditions.
    const bool limitApplies = (variable || computed) && cls && IsUserClassId(&cls->GetDescId()) &&
                              OpenModeOf(*this) != kReadOnlyOpenMode;
    // Must come before the cast to one byte further down, where a length of 300 would turn into
    // 44.
    if ((limitApplies && keyLength > GetMaxKeyLength()) || keyLength > kLargestPathKey)
        return LinkPath(cls, path, parent, OdERR_IDX_KEY_TOO_LONG);

    if (found.member->AsContainerMember()) path->keyFlags |= OdIDXMP_CONTAINER;
    path->SetKeyLength(static_cast<uint8_t>(keyLength));
    CommonSettings(*this, cls, path, parent, true);
    return LinkPath(cls, path, parent, 0);
}

// Makes the path for this member, then has the sub-entry make its own path with this one as
// parent, and finally works out the key length from below. The order matters: the sub-entry reads
// the index number from the parent path and links itself into it.
int OdIdxClassEntry::MakeIndexMP(OdMetaPersClass* cls, OdMetaClass* cur, OdIndexMP* parent) {
    ResolvedMember found;
    int rc = ResolveMember(*this, membername, cls, cur, false, found);
    if (rc != 0) return rc;
    OdIndexMP* path = found.param->Apply(cur, parent, 0);
    if (!path) return kNoClassPath;
    // Provisional, cut to the low byte. Once the sub-entry is done the checked length replaces it,
    // and on failure the path is released anyway.
    path->SetKeyLength(static_cast<uint8_t>(GetSignificance() & kLargestPathKey));
    CommonSettings(*this, cls, path, parent, true);

    if (pSubEntry) {
        OdMember* member = found.member;
        // The class in which the sub-entry looks for its member: the type of an embedded or
        // referenced object, or the element type of a container.
        OdMetaClass* inner = nullptr;
        if (member->AsPersClassMember()) {
            OdMetaType* type = member->GetTypeDesc();
            inner = type ? type->AsMetaPersClass() : nullptr;
        } else if (member->AsNonPersClassMember()) {
            OdMetaType* type = member->GetTypeDesc();
            inner = type ? type->AsMetaNonPersClass() : nullptr;
        } else if (OdContainerMember* container = member->AsContainerMember()) {
            // Marked before the element type is known, as a path through a container can give
            // several keys for one object. OdIdxCompoundEntry::MakeIndexMP refuses such paths.
            path->keyFlags |= OdIDXMP_CONTAINER;
            OdMetaContainer* desc = container->GetDesc();
            OdMetaClassSet* set = desc ? desc->AsMetaClassSet() : nullptr;
            // Just class sets with this access method yield an element class. For other containers
            // inner stays null, and the path is refused with kNoPath below.
            if (desc && desc->itemaccmeth == 1 && set) {
                OdMetaType* element = set->elementHandle ? set->elementHandle->GetClassDesc()
                                                         : nullptr;
                if (element && desc->AsMetaPersClassSet())
                    inner = element->AsMetaPersClass();
                else if (element && desc->AsMetaNonPersClassSet())
                    inner = element->AsMetaNonPersClass();
            }
        }
        if (!inner) return LinkPath(cls, path, parent, kNoPath);
        // Names are handed down before the sub-entry runs, because it needs the index name to find
        // its number and the service name for the maximum key length.
        pSubEntry->serviceName = serviceName;
        pSubEntry->indexName = indexName;
        rc = pSubEntry->MakeIndexMP(cls, inner, path);
        // The mark climbs one level at a time as the recursion returns, so that class paths
        // further up carry it too.
        if (rc == 0 && MarksContainer(path) && parent) parent->keyFlags |= OdIDXMP_CONTAINER;
    }
    if (rc == 0) {
        // Has to wait until the sub-entry has been made into a path, since that sets the null_len
        // and the significance that are added up here.
        if (GetSignificance() == 0) {
            short scratch = 0;
            rc = AddKeyLength(scratch);
        }
        // Checked before the cast, because the path holds the length in one byte.
        if (rc == 0 && GetSignificance() > kLargestPathKey) rc = OdERR_IDX_KEY_TOO_LONG;
        if (rc == 0) path->SetKeyLength(static_cast<uint8_t>(GetSignificance()));
    }
    return LinkPath(cls, path, parent, rc);
}

// Builds one path with a component for each entry of the list. The components are made from the
// same class cur, not from one another, and LinkPath appends them to this path. The first failure
// ends the loop, and LinkPath then releases the compound path.
int OdIdxCompoundEntry::MakeIndexMP(OdMetaPersClass* cls, OdMetaClass* cur, OdIndexMP* parent) {
    auto* path = new (std::nothrow) OdIndexCompoundMP(cur, parent);
    if (!path) return OdERR_OUT_OF_MEMORY;
    // Descending is not marked on the compound path, as it belongs to the single components.
    CommonSettings(*this, cls, path, parent, false);
    int rc = 0;
    OdIdxEntry* component = nullptr;
    for (long i = 0; rc == 0; ++i) {
        const int got = Get(component, i, OdSTART);
        if (got == kEndOfSet) break;
        if (got != 0) {
            rc = got;
            break;
        }
        // An empty position is skipped and does not end the list.
        if (!component) continue;
        component->serviceName = serviceName;
        component->indexName = indexName;
        rc = component->MakeIndexMP(cls, cur, path);
    }
    // A compound key has one value per component: none may hold several.
    if (rc == 0 && PassesThroughContainer(path)) rc = OdERR_IDX_SPEC_INVALID;
    // Runs after the components have their paths, so their lengths are known. A string with
    // significance 10 and null_len 2 plus a 4-byte number gives 16. A significance set beforehand
    // is taken as it is.
    if (rc == 0 && GetSignificance() == 0) {
        short sum = 0;
        rc = AddKeyLength(sum);
        if (rc == 0 && OpenModeOf(*this) != kReadOnlyOpenMode && sum > GetMaxKeyLength())
            rc = OdERR_IDX_KEY_TOO_LONG;
    }
    if (rc == 0 && GetSignificance() <= kLargestPathKey)
        path->SetKeyLength(static_cast<uint8_t>(GetSignificance()));
    return LinkPath(cls, path, parent, rc);
}

int OdIdxFulltextEntry::MakeIndexMP(OdMetaPersClass* cls, OdMetaClass* cur, OdIndexMP* parent) {
    // A trace switch separate from the one for index preparation, read at each call rather than
    // kept.
    const bool trace = OdSchemaConfigValue("debug", "fulltext") != 0;
    ResolvedMember found;
    int rc = ResolveMember(*this, membername, cls, cur, true, found);
    if (rc != 0) return rc;
    OdIndexMP* path = found.param->Apply(cur, parent, 1);
    if (!path) return kNoPath;
    if (found.foundLate) {
        if (OdIndexMemberMP* memberPath = path->AsMemberMP())
            memberPath->memberFlags |= OdIDXMP_MEMBER_MISSING;
    }
    // An entry that belongs to no database asks no service, and its path goes without the
    // transaction flags. If the service cannot be had, rc skips the steps below and LinkPath
    // releases the path.
    if (OdBase* base = GetBase()) {
        OdAdmin* admin = base->GetAdmin();
        OdIndexService* service = nullptr;
        if (admin) rc = admin->GetIndexService(serviceName, service);
        if (rc == 0 && service && service->HasTransactions()) {
            path->fulltextFlags |= OdIDXMP_HAS_TRANSACTIONS;
            // These two flags refine the first one and are asked for only if the service has
            // transactions at all.
            if (service->HasNestedTransaction()) path->fulltextFlags |= OdIDXMP_NESTED_TRANSACTIONS;
            if (service->HasTransactionCommit()) path->fulltextFlags |= OdIDXMP_TRANSACTION_COMMIT;
        }
    }
    if (rc == 0) {
        // The stored parameter decides if there is one, and just the exact text "true" counts.
        // Without it, members that are not texts are indexed on request only, the same default as
        // in the configuration reader.
        const OdString* explicitValue = FindParameter(OdString("explicit"));
        const bool isExplicit = explicitValue ? *explicitValue == OdString("true")
                                              : OdContainerMember::IsNonStringSet(found.member);
        if (isExplicit) path->fulltextFlags |= OdIDXMP_EXPLICIT;
        SetSignificance(kFulltextKeyLength);
        path->SetKeyLength(static_cast<uint8_t>(kFulltextKeyLength));
        CommonSettings(*this, cls, path, parent, false);
        path->SetParameters(parameters);
        // An extractor that is not registered is no error: the path is kept without one set here,
        // and the lack shows up only in the full-text trace.
        if (const OdString* extractor = FindParameter(OdString("extractor"))) {
            OdRoot** cell = OdBase::ODAX();
            OdIndexKeyExtractor* registered =
                cell && *cell ? (*cell)->GetIndexExtractor(*extractor) : nullptr;
            if (registered)
                path->keyExtractor = registered;
            else if (trace)
                ConsoleLine("IndexKeyExtractor " + Narrow(*extractor) +
                            " is not available for use in " +
                            (cls ? Narrow(cls->GetTypeName()) : std::string()));
        }
        if (cls) {
            auto* memberPath = new (std::nothrow) OdMemberPath();
            if (!memberPath) {
                rc = OdERR_OUT_OF_MEMORY;
            } else {
                OdBase* dictionary = DictionaryOf(cls);
                cls->ResolveMember(membername, *memberPath, 0,
                                   dictionary ? dictionary->cast2OdClassDict() : nullptr);
                // The path owns its member path, so the one it may already have is freed before
                // the pointer is replaced.
                delete path->memberPath;
                path->memberPath = memberPath;
            }
        }
    }
    return LinkPath(cls, path, parent, rc);
}

// ---- definitions -------------------------------------------------------------------------------

int OdIdxDesc::Prepare(OdMetaPersClass* cls) {
    // The index may be defined on a base of cls. The member search then starts at that base, while
    // cls provides the layout and receives the finished path.
    OdMetaClass* found = FindClassInHierarchy(cls, linkname);
    // Filled in for good, before the class is checked, so the later steps and the trace have a
    // name to use.
    if (serviceName.IsEmpty()) serviceName = OdString(OdIDX_DEFAULT_SERVICE);
    if (!found) return kClassNotFound;

    OdBase* dictionary = DictionaryOf(found);
    const OdString dictName = dictionary ? dictionary->GetLogicalName() : OdString();
    const OdString className = cls ? cls->GetTypeName() : OdString();
    const bool disabled = IsDisabled(dictName, indexname, className, serviceName);
    int rc = 0;
    // A disabled index makes no path and asks for no service, yet counts as success, so
    // OdIndexDesc::Prepare marks it as prepared too.
    if (!disabled) {
        OdAdmin* admin = dictionary ? dictionary->GetAdmin() : nullptr;
        if (admin) {
            OdIndexService* service = nullptr;
            // The service must be there before a path is made. A failure ends the preparation of
            // this index with the service's code.
            rc = admin->GetIndexService(serviceName, service);
        }
        if (rc == 0) {
            OdIdxEntry* entry = nullptr;
            rc = GetIdxEntry(entry);
            if (rc == 0 && entry) {
                // The root gets both names here, and the class and compound entries pass them down
                // to theirs. With no parent path given, LinkPath registers the finished root path
                // at cls.
                entry->indexName = indexname;
                entry->serviceName = serviceName;
                rc = entry->MakeIndexMP(cls, found, nullptr);
            }
            // A definition without an entry has nothing to prepare, so the end of the list counts
            // as success.
            if (rc == kEndOfSet) rc = 0;
        }
    }
    if (TraceLevel() > 0) {
        const std::string status = disabled ? "is disabled"
                                   : rc != 0 ? "fails with " + std::to_string(rc)
                                             : "is prepared";
        ConsoleLine("Index " + Narrow(indexname) + " of class " + Narrow(className) +
                    " on service " + Narrow(serviceName) + " " + status);
    }
    return disabled ? 0 : rc;
}

int OdIndexDesc::Prepare(OdMetaPersClass* cls) {
    if (!desc) return OdERR_IDX_NO_DEFINITION;
    const int rc = desc->Prepare(cls);
    // Set on success alone. After a failure the state stays as it was.
    if (rc == 0) state = 2;
    return rc;
}

int OdPrepareClassIndexes(OdMetaPersClass* cls) {
    // Existing paths mean that the class has been through here before. While it has paths, a
    // further call does nothing, so an index description added later is not picked up by calling
    // this again.
    if (!cls || cls->GetNumIndexMPs() != 0) return 0;
    int rc = 0;
    // The indexes of persistent bases cover the objects of this class too.
    OdInherit* relation = nullptr;
    for (long i = 0; rc == 0 && cls->GetInherit(relation, i, OdSTART) == 0; ++i) {
        if (!relation || (relation->attr & kInheritSkipped) != 0) continue;
        OdMetaClass* loaded = LoadedClass(relation->linkedType);
        OdMetaPersClass* base = loaded ? loaded->AsMetaPersClass() : nullptr;
        if (!base || base == cls) continue;
        OdIndexMP* path = nullptr;
        // Takes the paths the base has now. The base is not prepared from here, so its own paths
        // have to exist already.
        for (long k = 0; base->GetIndexMP(path, k, OdSTART) == 0; ++k) {
            // The class gets copies, because they are bound to it further down, and the base must
            // keep its own unchanged.
            OdIndexMP* clone = path ? path->Clone(nullptr) : nullptr;
            if (!clone) continue;
            rc = cls->AppendIndexMP(clone);
            if (rc != 0) {
                // A clone that was not accepted is still ours to release. The break leaves the
                // inner loop, and rc then ends the outer one.
                clone->Forget();
                break;
            }
        }
    }
    if (rc == 0) {
        OdIndexMP* path = nullptr;
        // At this point the list holds just the paths taken over from the bases. They are bound to
        // this class before its own indexes add theirs, which MakeIndexMP creates for cls from the
        // start.
        for (long k = 0; cls->GetIndexMP(path, k, OdSTART) == 0; ++k)
            if (path) path->BindToClass(cls, nullptr);
        OdIndexDesc* index = nullptr;
        for (long k = 0; rc == 0; ++k) {
            const int got = cls->GetIdxDesc(index, k, OdSTART);
            if (got == kEndOfSet) break;
            if (got != 0) {
                rc = got;
                break;
            }
            if (!index) continue;
            rc = index->Prepare(cls);
            // An index whose class or member cannot be found is left out, and the others are still
            // prepared. Other errors end the loop.
            if (rc == OdERR_IDX_MEMBER_NOT_FOUND || rc == kClassNotFound) rc = 0;
        }
    }
    // Half a list must not stay behind: the test at the top would take it for a finished one and
    // skip the class at the next call.
    if (rc < 0) cls->indexMPs.Clear();
    return rc;
}
