// Finding or making the descriptions of result containers.
#include <odquery/odresultdesc.h>

#include <odcore/odbasiccontainer.h>
#include <odcore/odbase.h>
#include <odcore/odclassdict.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odtypename.h>

#include <odtypes/odtypemgr.h>

#include <new>

namespace {

constexpr int kOutOfMemory = -2030;
constexpr int kNoDescription = -2003;  // "could not find the specified class description"

OdClassDict* DictOf(OdBase* base) {
    if (!base) return nullptr;
    if (OdClassDict* dict = base->cast2OdClassDict()) return dict;
    return base->GetDictionary();
}

// Binds, links, prepares and adds a new description; the steps stop at the first failure, whose status
// is the result. A description that was not added is destroyed and desc nulled.
template <typename Desc>
int Finish(OdBase* base, Desc*& desc) {
    OdClassDict* dict = DictOf(base);
    int r = 0;
    if (!dict) r = -1;
    // Bound to the dictionary (a class with its members and base relations) for the link and
    // the preparation; adding assigns it to the dictionary's database.
    if (r == 0) OdBindToDictionary(desc, dict);
    if (r >= 0) r = desc->Link(0);
    if (r >= 0) r = desc->Prepare();
    if (r >= 0) {
        unsigned short changes = 0;
        r = dict->AddDesc(desc, changes, 1, nullptr);
    }
    if (r < 0) {
        OdMetaClasses::DiscardDescription(desc);
        desc = nullptr;
        return r;
    }
    if (r > 0) {
        // The dictionary had a description of that name already and kept it: the new one was
        // not taken over, so it goes and the dictionary's own one is the answer.
        OdMetaType* kept = GetMetaType(base, desc->typeName);
        Desc* same = dynamic_cast<Desc*>(kept);
        if (same != desc) {
            OdMetaClasses::DiscardDescription(desc);
            desc = same;
        }
        if (!desc) return kNoDescription;
    }
    return 0;
}

template <typename Desc>
Desc* Allocate() {
    return new (std::nothrow) Desc();
}

// A by-name look-up that counts only a description of the wanted kind.
template <typename Desc>
Desc* FindByName(OdBase* base, const OdString& name, Desc* (OdMetaType::*as)()) {
    OdMetaType* found = GetMetaType(base, name);
    return found ? (found->*as)() : nullptr;
}

OdString Joined(const OdString& a, const char* b) {
    OdString s(a);
    s << b;
    return s;
}

}  // namespace

int GetOnDemandDesc(OdBase* dictionary, OdMetaOnDemand*& desc, const OdString& className) {
    desc = GetMetaOnDemand(dictionary, className);
    if (desc) return 0;
    if (!DictOf(dictionary)) return -1;
    desc = Allocate<OdMetaOnDemand>();
    if (!desc) return kOutOfMemory;
    desc->SetTypeName(Joined(className, "OnDemand"));
    desc->SetLinkName(className);
    return Finish(dictionary, desc);
}

int GetPersClassSetDesc(OdBase* dictionary, OdMetaPersClassSet*& desc, const OdString& className) {
    desc = nullptr;
    for (OdSetType type : {OdCSET, OdLSET, OdHSET}) {
        desc = GetMetaPersClassSet(dictionary, className, type);
        if (desc) return 0;
    }
    if (!DictOf(dictionary)) return -1;
    desc = Allocate<OdMetaPersClassSet>();
    if (!desc) return kOutOfMemory;
    desc->SetTypeName(Joined(className, "IndirectLSet"));
    desc->SetLinkName(className);
    desc->itemaccmeth = 2;
    desc->settype = 2;
    return Finish(dictionary, desc);
}

int GetOnDemandSetDesc(OdBase* dictionary, OdMetaOnDemandSet*& desc, const OdString& className) {
    desc = nullptr;
    OdMetaOnDemand* reference = nullptr;
    const int r = GetOnDemandDesc(dictionary, reference, className);
    if (r != 0) return r;
    if (!reference) return 0;
    for (OdSetType type : {OdCSET, OdLSET, OdHSET}) {
        desc = GetMetaOnDemandSet(dictionary, className, type);
        if (desc) return 0;
    }
    desc = Allocate<OdMetaOnDemandSet>();
    if (!desc) return kOutOfMemory;
    desc->SetTypeName(Joined(className, "OnDemandLSet"));
    desc->SetLinkName(Joined(className, "OnDemand"));
    desc->itemaccmeth = 1;
    desc->settype = 2;
    return Finish(dictionary, desc);
}

int GetRefContainerDesc(OdBase* dictionary, OdMetaPersContainer*& desc, const OdString& className,
                        OdBasicContainer* container) {
    desc = nullptr;
    if (container) {
        const char* prefixes[2] = {nullptr, nullptr};
        switch (container->GetKind()) {
            case OdBC_LIST: prefixes[0] = "d_List"; break;
            case OdBC_TREE: prefixes[0] = "d_Set"; prefixes[1] = "d_Bag"; break;
            case OdBC_ARRAY: prefixes[0] = "d_Varray"; break;
            default: break;
        }
        for (const char* prefix : prefixes) {
            if (!prefix) continue;
            desc = FindByName(dictionary, Joined(OdString(prefix), " < d_Ref < d_Object > >"),
                              &OdMetaType::AsMetaPersContainer);
            if (desc) return 0;
        }
    }
    if (!DictOf(dictionary)) return -1;
    desc = Allocate<OdMetaPersContainer>();
    if (!desc) return kOutOfMemory;
    OdString name("d_Collection < ");
    name << className << " >";
    desc->SetTypeName(name);
    desc->SetLinkName(className);
    desc->_SetType = 1;
    desc->classtype = 1;
    // A persistent container is a persistent class: its base is the root class.
    OdInherit* root = new (std::nothrow) OdInherit();
    if (!root) {
        delete desc;
        desc = nullptr;
        return kOutOfMemory;
    }
    root->attr = 1;
    root->classname = OdString("OdObject");
    desc->AppendInherit(root);
    return Finish(dictionary, desc);
}

int GetNonPersClassSetDesc(OdBase* dictionary, OdMetaNonPersClassSet*& desc,
                           const OdString& className) {
    desc = nullptr;
    for (const char* suffix : {"CSet", "LSet", "HSet"}) {
        desc = FindByName(dictionary, Joined(className, suffix), &OdMetaType::AsMetaNonPersClassSet);
        if (desc) return 0;
    }
    if (!DictOf(dictionary)) return -1;
    desc = Allocate<OdMetaNonPersClassSet>();
    if (!desc) return kOutOfMemory;
    desc->SetTypeName(Joined(className, "LSet"));
    desc->SetLinkName(className);
    desc->itemaccmeth = 1;
    desc->settype = 2;
    return Finish(dictionary, desc);
}

int GetTypeSetDesc(OdBase* dictionary, OdMetaTypeSet*& desc, const char& typeId) {
    desc = nullptr;
    OdTypeMgr* types = dictionary ? dictionary->GetTypeMgr() : nullptr;
    if (!types || !OdTypeMgr::IsValidType(typeId)) return -1;
    const OdString typeName(types->NameGet(typeId));
    for (const char* suffix : {"CSet", "LSet", "HSet"}) {
        desc = FindByName(dictionary, Joined(typeName, suffix), &OdMetaType::AsMetaTypeSet);
        if (desc) return 0;
    }
    desc = Allocate<OdMetaTypeSet>();
    if (!desc) return kOutOfMemory;
    desc->SetTypeName(Joined(typeName, "LSet"));
    desc->settype = 2;
    desc->typeId = static_cast<uint8_t>(typeId);
    desc->itemaccmeth = 1;
    return Finish(dictionary, desc);
}
