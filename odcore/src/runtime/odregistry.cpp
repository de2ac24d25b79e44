// The registry of open databases and the kernel root's operations on it, the mapping of logical
// database names, the per-thread current transaction and the root's loadable modules.
#include <odcore/odregistry.h>

#include <odcore/odassoc.h>
#include <odcore/odbase.h>
#include <odcore/odchecker.h>
#include <odcore/odclassdict.h>
#include <odcore/odconfigstore.h>
#include <odcore/odindexkeyextractor.h>
#include <odcore/odinit.h>
#include <odcore/odadmin.h>
#include <odcore/odmasterdict.h>
#include <odcore/odmodule.h>

#include <odbasics/oderror.h>
#include <odbasics/odstream.h>
#include <odsys/odthreadmgr.h>
#include <odsys/odtls.h>

#include "odbasenames.h"
#include "odthreadtransaction_p.h"

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Null when there is no root or the root has no configuration; callers then go on with their
// defaults.
OdConfigStore* Config() {
    OdRoot* root = *OdRoot::RootCell();
    return root ? root->GetConfig() : nullptr;
}

// A path text with "\" read as a separator.
std::string Slashed(std::string text) {
    for (char& c : text)
        if (c == '\\') c = '/';
    return text;
}

// Backslash and drive-letter forms count as absolute on every platform, so "\data" and "C:data"
// are never joined to the default database path.
bool IsAbsoluteName(const std::string& text) {
    if (text.empty()) return false;
    if (text[0] == '/' || text[0] == '\\') return true;
    // A drive-letter path carried over from a stored or typed Windows name.
    return text.size() >= 2 && text[1] == ':' &&
           ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

// A name that came from a mapping or a peer must stay below the database directory: relative,
// with no ".." component.
bool IsConfinedName(const std::string& text) {
    if (text.empty() || IsAbsoluteName(text)) return false;
    // Backslashes are turned into slashes first, since otherwise "..\x" would be a single
    // component where only "/" separates. The test is by component: "a/../b" is refused although
    // it would normalize to "b", while "a..b" passes.
    for (const auto& part : std::filesystem::path(Slashed(text)))
        if (part == "..") return false;
    return true;
}

// The server a server name stands for: [servers/<server>] `name`, "LOCAL" when empty.
OdString MappedServer(const OdString& server) {
    OdString mapped;
    if (OdConfigStore* config = Config()) {
        const OdString section[3] = {OdString("servers"), server, OdString()};
        config->Get(OdString("name"), mapped, section);
    }
    if (mapped.IsEmpty()) mapped = OdString("LOCAL");
    return mapped;
}

// Makes the thread's current transaction none for a scope and restores it on every path.
class NoCurrentTransaction {
public:
    // SetCurrentTransaction hands back the former value for the destructor to restore. Under
    // OdHANDLE_TRANSACTIONS it changes nothing, so the scope has no effect there. The root must
    // outlive the scope.
    explicit NoCurrentTransaction(OdRoot* root)
        : root(root), previous(root->SetCurrentTransaction(nullptr)) {}
    ~NoCurrentTransaction() { root->SetCurrentTransaction(previous); }

private:
    OdRoot* root;
    const OdTransaction* previous;
};

const char* StateLabel(int state) {
    // The labels are padded to one width, so the columns of ShowLinkCounts line up.
    switch (state) {
        case OdINITIALIZED: return "OdINITIALIZED: ";
        case OdCONNECTED: return "OdCONNECTED:   ";
        case OdOPENED: return "OdOPENED:      ";
        case OdDELETED: return "OdDELETED:     ";
        default: return "UNKNOWN STATE: ";
    }
}

}  // namespace

// ---- name mapping ------------------------------------------------------------------------------

int _OdBaseMapLogicalToPhysical(const OdString& logicalName, OdString& physicalName,
                                OdString& physicalName2, int commMode, int kindMask) {
    // Works in three steps: decide whether mapping applies, replace the name by a configured one,
    // then put a relative name below the default path. Both outputs receive the same text, or both
    // become empty when the name is refused.
    OdString physical = logicalName;
    OdConfigStore* config = Config();
    bool fromOutside = commMode == OdCM_SERVER;  // a name received from a peer
    bool mapping = true;
    if (commMode == OdCM_CLIENT && config) {
        unsigned short enable = 1;
        const OdString section[3] = {OdString("databases"), logicalName, OdString()};
        // The entry for this database goes before the general one; with neither, mapping stays on.
        // When it is switched off, the logical name is passed on unchanged and the later steps are
        // skipped.
        if (config->Get(OdString("enableClientMapping"), enable, section) != 0)
            config->Get(OdString("enableClientMapping"), enable);
        mapping = enable != 0;
    }
    if (mapping && config) {
        OdString mapped;
        // Starts as a failure so that the "databases" section is read both when no dictionary is
        // wanted and when "schemata" has no entry.
        int rc = -1;
        if (kindMask & OdKIND_DICTIONARY) {
            const OdString section[3] = {OdString("schemata"), logicalName, OdString()};
            rc = config->Get(OdString("name"), mapped, section);
        }
        if (rc != 0) {
            const OdString section[3] = {OdString("databases"), logicalName, OdString()};
            rc = config->Get(OdString("name"), mapped, section);
        }
        if (rc == 0) {
            physical = mapped;
            // A configured name is held to the same rule as one from a peer: relative and without
            // "..".
            fromOutside = true;
        }
    }
    if (mapping) {
        const std::string text = OdNameText(physical);
        // A name given locally without a mapping entry is not tested here, so a local caller can
        // open an absolute path.
        if (fromOutside && !IsConfinedName(text)) {
            physicalName = OdString();
            physicalName2 = OdString();
            return OdERR_ILLEGAL_PARAM;
        }
        OdString root;
        if (config) config->Get(OdString("defaultDatabasePath"), root);
        // With the default path "/data", a mapped name "sales\a" becomes "/data/sales/a". Slashes
        // are converted only for names from outside; a local name keeps its backslashes. An
        // absolute name, or a missing default path, leaves the name as it is.
        if (!IsAbsoluteName(text) && !root.IsEmpty()) {
            std::filesystem::path joined = std::filesystem::path(Slashed(OdNameText(root))) /
                                           (fromOutside ? Slashed(text) : text);
            physical = OdString(joined.lexically_normal().string().c_str());
        }
    }
    physicalName = physical;
    physicalName2 = physical;
    return 0;
}

// ---- OdBaseList --------------------------------------------------------------------------------

OdBaseListItem::OdBaseListItem(OdBase* handle)
    : handle(handle), state(handle ? handle->GetState() : OdDELETED) {}

OdBaseListItem::~OdBaseListItem() = default;

OdBaseList::~OdBaseList() = default;

OdBaseListItem* OdBaseList::FindItem(const OdBase* handle) const {
    // Released items can stay in the list with a null handle, so a search for null must not match
    // one of them.
    if (!handle) return nullptr;
    for (OdBaseListItem* item = Head(); item; item = Next(item))
        if (item->handle == handle) return item;
    return nullptr;
}

int OdBaseList::Find(const OdString& server, const OdString& logicalName, int kindMask,
                     OdBase*& handle, const OdString* physicalName, OdBase* masterDict) const {
    if (IsEmpty()) return OdERR_NOT_IN_LIST;
    // The server goes through the same mapping as the stored handles are compared with, and an
    // unmapped server counts as "LOCAL".
    const OdString mappedServer = MappedServer(server);
    const bool local = OdSameName(mappedServer, OdString("LOCAL"));
    OdString computed;
    // With a physical name given, the logical name is not mapped at all. A name that cannot be
    // mapped is reported as not listed, the same as a miss.
    if (!physicalName) {
        OdString second;
        if (_OdBaseMapLogicalToPhysical(logicalName, computed, second,
                                        local ? OdCM_LOCAL : OdCM_CLIENT, kindMask) != 0)
            return OdERR_NOT_IN_LIST;
    }
    for (OdBaseListItem* item = Head(); item; item = Next(item)) {
        OdBase* candidate = item->handle;
        // Skips released items, whose handle is null, and handles of a kind not asked for.
        if (!candidate || !(candidate->KindMask() & kindMask)) continue;
        // Dictionaries of a given master dictionary only: the dictionary classes tell their
        // master; plain handles have none.
        if (masterDict && candidate->IsDictionary()) continue;
        const OdString& candidateServer = candidate->GetPhysicalServer();
        // A candidate with no physical server counts as local, so it matches only a local search.
        if (!OdSameName(candidateServer, mappedServer) && !(candidateServer.IsEmpty() && local))
            continue;
        // Three ways to match: a given physical name is compared without regard to case; a local
        // search accepts the computed database name without regard to case or the logical name; a
        // remote search accepts only the computed name through OdSameName. On a miss, handle is
        // not touched.
        bool match;
        if (physicalName)
            match = OdSameNameNoCase(candidate->GetPhysicalName(), *physicalName);
        else if (local)
            match = OdSameNameNoCase(candidate->GetDbName(), computed) ||
                    OdSameName(candidate->GetLogicalName(), logicalName);
        else
            match = OdSameName(candidate->GetDbName(), computed);
        if (match) {
            handle = candidate;
            return 0;
        }
    }
    return OdERR_NOT_IN_LIST;
}

// ---- OdBaseHandle ------------------------------------------------------------------------------

OdBaseHandle& OdBaseHandle::operator=(const OdBase* database) {
    // The item stays null unless the database is open and listed. It refers to the list entry,
    // which ReleaseBase either deletes or keeps with a null handle.
    item = nullptr;
    OdRoot* root = *OdRoot::RootCell();
    if (database && root && database->GetState() == OdOPENED)
        item = root->GetBaseList()->FindItem(database);
    return *this;
}

// ---- OdRoot: shared handles --------------------------------------------------------------------

int OdRoot::GetBase(const OdString& server, const OdString& logicalName, unsigned short factories,
                    OdBase*& handle, unsigned short openMode, OdClassDict* dictionary) {
    // One guard spans the search, the opening and the second search, so all three belong to one
    // step. The result is a link count on success and a negative code on failure.
    CSChecker guard("OdRoot::GetBase", OdCSRootObject, ThreadMgr());
    NoCurrentTransaction scope(this);
    OdBase* found = nullptr;
    if (bases->Find(server, logicalName, OdKIND_BASE, found) == 0) {
        handle = found;
        // A handle already listed is shared: each successful GetBase adds a link that UngetBase
        // has to take back.
        return found->IncrementLinkCount();
    }

    OdBase* fresh = new OdBase();
    int rc = fresh->Connect(server);
    if (rc == 0) rc = fresh->Open(logicalName, openMode, dictionary, factories);
    if (rc < 0) {
        // Connect may have worked although Open failed, so the connection is closed before the
        // unopened handle goes back to the caller.
        if (fresh->GetState() == OdCONNECTED) fresh->DisConnect();
        handle = fresh;  // the caller owns a handle that did not open
        return rc;
    }
    OdBase* earlier = nullptr;
    // The physical name is known only after opening, and it can belong to a database that the
    // first search did not find by its logical name. The second search then drops the fresh handle
    // and shares the earlier one. The fresh handle may be listed by now too, hence the comparison
    // with it.
    const OdString physical = fresh->GetPhysicalName();
    if (bases->Find(server, logicalName, OdKIND_BASE, earlier, &physical) == 0 && earlier != fresh) {
        fresh->DisConnect();
        delete fresh;
        handle = earlier;
        return earlier->IncrementLinkCount();
    }
    handle = fresh;
    return fresh->GetLinkCount();
}

int OdRoot::GetBase(const OdString& server, const OdString& logicalName, OdBase*& handle,
                    unsigned short openMode, OdClassDict* dictionary) {
    // Factories are asked for exactly when the root has an association.
    return GetBase(server, logicalName, GetAssoc() ? 1 : 0, handle, openMode, dictionary);
}

int OdRoot::UngetBase(OdBase* handle) {
    NoCurrentTransaction scope(this);
    if (!handle) return 0;
    // Dictionaries are passed on before the guard is taken, since UngetDictionary sets up its own.
    if (OdClassDict* dictionary = handle->cast2OdClassDict()) return UngetDictionary(dictionary);
    CSChecker guard("OdRoot::UngetBase", OdCSRootObject, ThreadMgr());
    const int count = handle->DecrementLinkCount();
    // The last link disconnects first and then destroys the handle. A result of 0 therefore means
    // that the pointer must not be used again; a positive result is the number of links left.
    if (count <= 0) {
        handle->DisConnect();
        delete handle;
        return 0;
    }
    return count;
}

int OdRoot::GetDictionary(const OdString& server, const OdString& logicalName,
                          OdClassDict*& dictionary) {
    return GetDictionary(server, logicalName, GetAssoc() ? 1 : 0, dictionary);
}

int OdRoot::GetDictionary(const OdString& server, const OdString& logicalName,
                          unsigned short factories, OdClassDict*& dictionary) {
    CSChecker guard("OdRoot::GetDictionary", OdCSRootObject, ThreadMgr());
    NoCurrentTransaction scope(this);
    OdBase* found = nullptr;
    // Master dictionaries are searched as well, because they serve as dictionaries through
    // cast2OdClassDict.
    if (bases->Find(server, logicalName, OdKIND_DICTIONARY | OdKIND_MASTERDICT, found) == 0) {
        OdClassDict* open = found->cast2OdClassDict();
        ODAX_ASSERT(open);  // a listed dictionary always has its dictionary view
        if (!open) return OdERR_NOT_IN_LIST;
        dictionary = open;
        const int count = open->IncrementLinkCount();
        // The link has been counted and dictionary set before this test, so a caller that gets
        // this error still holds a link to give back.
        if (factories && !open->UsesFactory()) return OdERR_DICT_WITHOUT_FACTORIES;
        return count;
    }
    // Not open yet: opened from its stored form, open mode 1, no master dictionary.
    OdClassDict* fresh = new OdClassDict();
    int rc = fresh->Connect(server);
    if (rc == 0) rc = fresh->Open(logicalName, 1, nullptr, factories);
    // The object must be of the other class, so the first one is closed and deleted before an
    // OdMasterDict goes through Connect and Open again. The result of that second try replaces rc
    // and is judged below like a first one.
    if (rc == OdERR_OPENS_AS_MASTER) {
        // The file holds a master dictionary: it opens as one, on the same server.
        if (fresh->GetState() == OdCONNECTED) fresh->DisConnect();
        delete fresh;
        fresh = new OdMasterDict();
        rc = fresh->Connect(server);
        if (rc == 0) rc = fresh->Open(logicalName, 1, nullptr, factories);
    }
    if (rc < 0) {
        if (fresh->GetState() == OdCONNECTED) fresh->DisConnect();
        dictionary = fresh;  // the caller owns a handle that did not open
        return rc;
    }
    // Same second search as in GetBase, by physical name. An entry without a dictionary view is
    // passed over, and the fresh dictionary is kept.
    OdBase* earlier = nullptr;
    const OdString physical = fresh->GetPhysicalName();
    if (bases->Find(server, logicalName, OdKIND_DICTIONARY | OdKIND_MASTERDICT, earlier,
                    &physical) == 0 &&
        earlier != fresh && earlier->cast2OdClassDict()) {
        fresh->DisConnect();
        delete fresh;
        dictionary = earlier->cast2OdClassDict();
        return earlier->IncrementLinkCount();
    }
    dictionary = fresh;
    return fresh->GetLinkCount();
}

int OdRoot::UngetDictionary(OdClassDict* dictionary) {
    NoCurrentTransaction scope(this);
    if (!dictionary) return 0;
    CSChecker guard("OdRoot::UngetDictionary", OdCSRootObject, ThreadMgr());
    const int count = dictionary->DecrementLinkCount();
    // As in UngetBase, 0 means that the dictionary has been destroyed.
    if (count <= 0) {
        dictionary->DisConnect();
        delete dictionary;
        return 0;
    }
    return count;
}

// Recognizes a database by its creation time, whatever name it was opened under. The handle
// returned carries no additional link, so it must not be given to UngetBase on account of this
// call. It is not touched when the result is 0.
int OdRoot::IsOpen(const OdDateTime& creationTime, OdBase** handle) {
    CSChecker guard("OdRoot::IsOpen", OdCSRootObject, ThreadMgr());
    for (OdBaseListItem* item = bases->Head(); item; item = OdBaseList::Next(item)) {
        OdBase* candidate = item->handle;
        if (!candidate || item->state != OdOPENED) continue;
        OdDateTime created;
        if (candidate->GetCreationTime(created) == 0 && created == creationTime) {
            if (handle) *handle = candidate;
            return 1;
        }
    }
    return 0;
}

int OdRoot::DeleteUnusedBases() {
    CSChecker guard("OdRoot::DeleteUnusedBases", OdCSRootObject, ThreadMgr());
    // Releasing a child may destroy a handle further down the list (the child itself, listed
    // as well): walk a copy, and ask only handles that are still listed.
    std::vector<OdBase*> listed;
    for (OdBaseListItem* item = bases->Head(); item; item = OdBaseList::Next(item))
        if (item->handle) listed.push_back(item->handle);
    auto stillListed = [this](const OdBase* handle) {
        // Compares addresses only and never looks into the handle, which may already have been
        // destroyed by an earlier round.
        for (OdBaseListItem* item = bases->Head(); item; item = OdBaseList::Next(item))
            if (item->handle == handle) return true;
        return false;
    };
    int first = 0;
    for (OdBase* handle : listed) {
        if (!stillListed(handle)) continue;
        short released = 0;
        const int r = handle->DeleteUnusedChildren(released);
        // The first nonzero result is kept and the walk goes on, so one failing handle does not
        // stop the others.
        if (first == 0 && r != 0) first = r;
    }
    return first;
}

int OdRoot::IsOpen(const OdString& logicalName, OdBase** handle) {
    return IsOpen(logicalName, OdKIND_BASE | OdKIND_DICTIONARY | OdKIND_WORKSPACE | OdKIND_MASTERDICT,
                  handle);
}

// Compares the logical name as it stands, without server or name mapping, and returns the first
// open match in list order. No link is added.
int OdRoot::IsOpen(const OdString& logicalName, int kindMask, OdBase** handle) {
    CSChecker guard("OdRoot::IsOpen", OdCSRootObject, ThreadMgr());
    for (OdBaseListItem* item = bases->Head(); item; item = OdBaseList::Next(item)) {
        OdBase* candidate = item->handle;
        if (!candidate || item->state != OdOPENED || !(candidate->KindMask() & kindMask)) continue;
        if (OdSameName(candidate->GetLogicalName(), logicalName)) {
            if (handle) *handle = candidate;
            return 1;
        }
    }
    return 0;
}

int OdRoot::IsOpen(const OdString& server, const OdString& logicalName, OdBase** handle) {
    CSChecker guard("OdRoot::IsOpen", OdCSRootObject, ThreadMgr());
    OdBase* found = nullptr;
    // Find also returns handles that are listed but not open, so the state is tested separately.
    // Unlike the searches by logical name alone, this one maps server and name and considers only
    // OdKIND_BASE.
    if (bases->Find(server, logicalName, OdKIND_BASE, found) != 0 || found->GetState() != OdOPENED)
        return 0;
    if (handle) *handle = found;
    return 1;
}

int OdRoot::MapName(const OdString& server, const OdString& logicalName, OdString& physicalName) {
    if (!server.IsEmpty() && !OdSameName(server, OdString("LOCAL"))) {
        // The connection is only temporary and must not run under the caller's transaction; the
        // scope restores that transaction on return.
        NoCurrentTransaction scope(this);
        OdBase temporary;
        const int rc = temporary.Connect(server);
        // Asking a database server for its mapping belongs to the child databases of a handle;
        // a server that cannot be reached answers with its connect error.
        return rc != 0 ? rc : OdERR_NOT_IMPLEMENTED;
    }
    OdString mapped;
    const OdString section[3] = {OdString("databases"), logicalName, OdString()};
    // Without a configuration or an entry the result is 0 and physicalName keeps what the caller
    // put there, so success alone does not show that a mapping exists.
    if (!config || config->Get(OdString("name"), mapped, section) != 0) return 0;
    // The same rule as in _OdBaseMapLogicalToPhysical; a refused name leaves physicalName
    // unchanged.
    if (!IsConfinedName(OdNameText(mapped))) return OdERR_ILLEGAL_PARAM;
    physicalName = mapped;
    return 0;
}

int OdRoot::ListBase(OdBase* handle) {
    // A handle has one entry at most. The new item copies the handle's state at this moment.
    if (bases->FindItem(handle)) return OdERR_ENTRY_EXISTS;
    bases->Append(new OdBaseListItem(handle));
    return 0;
}

int OdRoot::ReleaseBase(OdBase* handle) {
    OdBaseListItem* item = bases->FindItem(handle);
    // Also covers a null handle, for which FindItem returns null, so the handle can be used below.
    if (!item) return OdERR_NOT_IN_LIST;
    // Server handles, or all handles when OdGetDestroyHandleItems says so, lose their entry.
    // Otherwise the entry stays with a null handle and state OdDELETED, so an OdBaseHandle that
    // points to it finds null instead of a destroyed database. This is why the list walks test
    // item->handle first.
    if (handle->GetCommMode() == OdCM_SERVER || OdGetDestroyHandleItems()) {
        bases->DeleteItem(item);
    } else {
        item->handle = nullptr;
        item->state = OdDELETED;
    }
    return 0;
}

int OdRoot::ShowLinkCounts() {
    OdOutStreamImpl out(std::cout);
    return ShowLinkCounts(out);
}

int OdRoot::ShowLinkCounts(OdOutStreamStub& out) {
    out << "*** Linkcounts for bases: ****************" << endl;
    for (OdBaseListItem* item = bases->Head(); item; item = OdBaseList::Next(item)) {
        // A released item is labelled as deleted whatever its state says, and its line ends after
        // NULL because there is no handle to ask for names.
        out << StateLabel(item->handle ? item->state : OdDELETED);
        if (!item->handle) {
            out << " NULL " << endl;
            continue;
        }
        OdBase* h = item->handle;
        out << " srv= " << OdNameText(h->GetServer()).c_str() << " log= "
            << OdNameText(h->GetLogicalName()).c_str() << " phs= "
            << OdNameText(h->GetPhysicalName()).c_str() << " linkCount="
            << static_cast<int>(h->GetLinkCount()) << " " << endl;
    }
    return 0;
}

// ---- OdRoot: current transaction, associations, configuration ----------------------------------

OdTransaction* OdRoot::CurrentTransaction() const { return OdThreadCurrentTransaction(); }

// Returns the former transaction so that the caller can put it back. Null can mean that there was
// none, that the root leaves transactions to handles, or that the thread has no record; in the
// last two cases nothing is stored.
const OdTransaction* OdRoot::SetCurrentTransaction(const OdTransaction* transaction) {
    if (behavior == OdHANDLE_TRANSACTIONS) return nullptr;
    OdTLS* record = OdTLS::GetThreadLocalStorage();
    if (!record) return nullptr;
    auto* previous = static_cast<const OdTransaction*>(record->currentTransaction);
    record->currentTransaction = const_cast<OdTransaction*>(transaction);
    return previous;
}

// The lowest bit of flags switches associations on; without it the result is null even if
// associations exist.
OdAssoc* OdRoot::GetAssoc() const { return (flags & 1u) ? OdAssoc::GetFirstAssoc() : nullptr; }

const OdString& OdRoot::GetConfigFileName() const {
    // Static, so the returned reference stays valid when there is no configuration.
    static const OdString none;
    return config ? config->GetFileName() : none;
}

// ---- OdRoot: loadable modules ------------------------------------------------------------------

OdLoadableModule* OdRoot::FindLoadableModule(const OdString& fileName) const {
    return modules ? modules->Find(fileName) : nullptr;
}

int OdRoot::AddLoadableModule(OdLoadableModule* module) {
    // Without a module table nothing can be added, whereas FindLoadableModule answers the same
    // situation with null, as for an unknown file.
    if (!modules) return OdERR_MODULE_INVALID;
    return modules->Add(module);
}

// ---- OdRoot: index key extractors --------------------------------------------------------------

int OdRoot::AppendIndexExtractor(OdIndexKeyExtractor& extractor) {
    CSChecker guard("OdRoot::AppendIndexExtractor", OdCSRootObject, ThreadMgr());
    // extractors is used without a null test here and in the two methods below, so it must be set
    // before the first call.
    return extractors->Append(extractor);
}

OdIndexKeyExtractor* OdRoot::GetIndexExtractor(const OdString& name) {
    // The guard covers the lookup alone; the returned extractor is used after it has ended.
    CSChecker guard("OdRoot::GetIndexExtractor", OdCSRootObject, ThreadMgr());
    return extractors->Find(name);
}

int OdRoot::RemoveIndexExtractor(OdIndexKeyExtractor& extractor) {
    CSChecker guard("OdRoot::RemoveIndexExtractor", OdCSRootObject, ThreadMgr());
    return extractors->Remove(extractor);
}
