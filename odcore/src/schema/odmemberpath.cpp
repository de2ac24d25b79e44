// Member paths and the resolution of path texts on a class: member by name through the bases,
// the class a qualifier names, and the class of a name in a hierarchy.
#include <odcore/odclassdict.h>
#include <odcore/odmember.h>
#include <odcore/odmemberpath.h>
#include <odcore/odmeta.h>
#include <odcore/odmetaclasses.h>
#include <odcore/odmetahandle.h>

#include <odbasics/oderror.h>
#include <odtypes/odtypemgr.h>

#include <cstring>
#include <new>
#include <string>

namespace {

constexpr int kNotFound = -2003;       // "could not find the specified class description"
constexpr int kMemberNotFound = -2105; // "member not found"

// Names of members and classes compare byte for byte, case included.
bool SameName(const OdString& a, const OdString& b) {
    // strcmp needs real strings, so a null text is compared as an empty one.
    const char* x = a.StrGet();
    const char* y = b.StrGet();
    return std::strcmp(x ? x : "", y ? y : "") == 0;
}

bool SameName(const OdString& a, const char* b) { return SameName(a, OdString(b)); }

// The load error is dropped: a null handle, a failed load and a description that is not a class
// all come back as null.
OdMetaClass* LoadClass(OdMetaTypeHandle* handle) {
    if (!handle) return nullptr;
    int err = 0;
    OdMetaType* desc = handle->GetClassPtr(err, 1);
    return desc ? desc->AsMetaClass() : nullptr;
}

// The handle of the description of that name: the class list the dictionary links through,
// then its application and system lists.
OdMetaTypeHandle* HandleByName(OdClassDict* dict, const OdString& name) {
    if (!dict) return nullptr;
    OdMetaTypeHandle* handle = nullptr;
    // The order decides when a name is in several lists, since the first hit ends the search. A
    // success code with a null handle counts as a miss.
    if (OdMetaClasses* list = dict->GetClassList())
        if (list->FindByName(handle, name) == 0 && handle) return handle;
    if (dict->GetAppClasses().FindByName(handle, name) == 0 && handle) return handle;
    if (dict->GetSystemClasses().FindByName(handle, name) == 0 && handle) return handle;
    return nullptr;
}

// The description of that name, loaded: 0; -2003 when the dictionary has none.
int DescByName(OdClassDict* dict, const OdString& name, OdMetaType*& desc) {
    desc = nullptr;
    OdMetaTypeHandle* handle = HandleByName(dict, name);
    if (!handle) return kNotFound;
    int err = 0;
    desc = handle->GetClassPtr(err, 1);
    // A failed load gives the loader's own code. kNotFound stands in when that code is 0, so a
    // null desc is not reported as success.
    if (!desc) return err ? err : kNotFound;
    return 0;
}

}  // namespace

// ---- OdMemberPath ------------------------------------------------------------------------------

OdMemberPath::OdMemberPath(const OdMemberPath& other) {
    elements.reserve(other.elements.size());
    *this = other;
}

OdMemberPath& OdMemberPath::operator=(const OdMemberPath& other) {
    if (this == &other) return *this;
    rootClass = other.rootClass;
    for (OdMember* m : other.elements) Append(m);
    return *this;
}

OdMemberPath::~OdMemberPath() = default;

// Members compare by pointer, so equal paths run through the very same member objects from the
// same root class. Equal names in different classes do not match.
int OdMemberPath::operator==(const OdMemberPath& other) const {
    if (rootClass != other.rootClass || elements.size() != other.elements.size()) return 0;
    for (size_t i = elements.size(); i-- > 0;)
        if (elements[i] != other.elements[i]) return 0;
    return 1;
}

// Keeps the pointer, not a copy of the member. An allocation failure becomes a return code, which
// ResolveMember passes on.
int OdMemberPath::Append(OdMember* member) {
    if (!member) return OdERR_ILLEGAL_PARAM;
    try {
        elements.push_back(member);
    } catch (const std::bad_alloc&) {
        return OdERR_OUT_OF_MEMORY;
    }
    return 0;
}

unsigned long OdMemberPath::GetNumElements() const { return elements.size(); }

OdMember* OdMemberPath::GetElement(unsigned long index) const {
    return index < elements.size() ? elements[index] : nullptr;
}

int OdMemberPath::GetElementName(unsigned long index, OdString& name) const {
    OdMember* m = GetElement(index);
    // An index past the end gives OdERR_END_OF_SET, so a caller can count up until it appears.
    if (!m) return OdERR_END_OF_SET;
    name = m->membername;
    return 0;
}

int OdMemberPath::GetElementTypeName(unsigned long index, OdString& name) const {
    OdMember* m = GetElement(index);
    if (!m) return OdERR_END_OF_SET;
    // A basic type gets its name from the type manager, other members give their linkname. An id
    // that the manager cannot name still returns 0, with the placeholder text.
    if (OdTypeMember* typeMember = m->AsTypeMember()) {
        OdTypeMgr* types = OdTypeMgr::DefaultTypeMgr(nullptr);
        const char id = static_cast<char>(typeMember->typeId);
        if (types && OdTypeMgr::IsValidType(id)) {
            const char* text = types->NameGet(id);
            name = text ? text : "unknown type";
        } else {
            name = "unknown type";
        }
    } else {
        name = m->linkname;
    }
    return 0;
}

OdMetaType* OdMemberPath::GetElementType(unsigned long index) const {
    OdMember* m = GetElement(index);
    return m ? m->GetTypeDesc() : nullptr;
}

int OdMemberPath::ElementIsBasicType(unsigned long index, char& typeId) const {
    OdMember* m = GetElement(index);
    OdTypeMember* typeMember = m ? m->AsTypeMember() : nullptr;
    if (!typeMember) return 0;
    typeId = static_cast<char>(typeMember->typeId);
    return 1;
}

bool OdMemberPath::IsSameAs(const OdString& text, OdMetaClass* cls) const {
    // cls must be the root class itself. For an unqualified text ResolveMember takes the class in
    // which the first member was found, so for a member inherited from Base the root is Base, and
    // asking with the derived class gives false.
    if (!cls || cls != rootClass) return false;
    OdMemberPath resolved;
    if (cls->ResolveMember(text, resolved, 0, nullptr) != 0) return false;
    return resolved == *this;
}

// ---- look-ups on a class -----------------------------------------------------------------------

OdMember* OdMetaClass::FindMemberByName(const OdString& name, OdMetaClass*& foundIn,
                                        OdClassDict* dict) {
    OdMember* m = nullptr;
    // Own members come first, so a member of the class hides one of the same name in a base.
    // foundIn is written on a match and otherwise left alone.
    for (int rc = GetMember(m, 0, OdSTART); rc == 0; rc = GetMember(m, 1, OdCURRENT))
        if (m && SameName(m->membername, name)) {
            foundIn = this;
            return m;
        }
    OdInherit* relation = nullptr;
    for (long i = 0; GetInherit(relation, i, OdSTART) == 0; ++i) {
        // An OdObject base is passed over, so its members are not found by name through a derived
        // class.
        if (!relation || SameName(relation->classname, "OdObject")) continue;
        OdMetaTypeHandle* baseHandle = relation->linkedType;
        // A record that is not linked yet can still be followed by its class name, provided a
        // dictionary was given.
        if (!baseHandle) baseHandle = HandleByName(dict, relation->classname);
        OdMetaClass* base = LoadClass(baseHandle);
        if (!base || base == this) continue;
        if (OdMember* found = base->FindMemberByName(name, foundIn, dict)) return found;
    }
    return nullptr;
}

// Bases are searched first and in depth, then the type of the previous member, and the class
// itself last, so a base wins when both carry the name. The recursion passes no previous member,
// because that belongs to the place in the path and not to a base.
OdMetaClass* OdMetaClass::FindQualifierClass(const OdString& name, OdMember* previous) {
    OdInherit* relation = nullptr;
    for (long i = 0; GetInherit(relation, i, OdSTART) == 0; ++i) {
        if (!relation) continue;
        OdMetaType* loaded = relation->linkedType ? relation->linkedType->GetClassDesc() : nullptr;
        OdMetaClass* base = loaded ? loaded->AsMetaClass() : nullptr;
        if (!base || base == this) continue;
        if (SameName(relation->classname, name)) return base;
        if (OdMetaClass* deeper = base->FindQualifierClass(name, nullptr)) return deeper;
    }
    if (previous) {
        // In addr.Address::city, previous is addr, and the qualifier matches the name of its type.
        OdMetaType* type = previous->GetTypeDesc();
        if (type && SameName(type->typeName, name) && type->AsMetaClass())
            return type->AsMetaClass();
    }
    return SameName(typeName, name) ? this : nullptr;
}

OdMetaClass* OdMetaClass::FindClassByName(const OdString& name) {
    // The class itself is tried first here, unlike in FindQualifierClass.
    if (SameName(typeName, name)) return this;
    OdInherit* relation = nullptr;
    for (long i = 0; GetInherit(relation, i, OdSTART) == 0; ++i) {
        if (!relation) continue;
        // When the handle does not load, the record is linked and the load is repeated. A base
        // that still fails is skipped.
        if (!LoadClass(relation->linkedType)) relation->Link(0);
        OdMetaClass* base = LoadClass(relation->linkedType);
        if (!base || base == this) continue;
        if (OdMetaClass* found = base->FindClassByName(name)) return found;
    }
    return nullptr;
}

// ---- resolution --------------------------------------------------------------------------------

int OdMetaClass::ResolveMember(const OdString& path, OdMemberPath& result, int followContainers,
                               OdClassDict* dict) {
    // Members are appended to result and rootClass is set while it is null, so the caller passes a
    // fresh path, as IsSameAs does. In Base::addr.city the qualifier moves current to Base, addr
    // is appended and current becomes the class of its type, then city is appended as the last
    // name. After a failure the members resolved so far stay in result.
    const char* text = path.StrGet();
    if (!text || !*text) return OdERR_ILLEGAL_PARAM;
    std::string work;
    try {
        work.assign(text);
    } catch (const std::bad_alloc&) {
        return OdERR_OUT_OF_MEMORY;
    }

    // One leading dot is ignored: .a.b reads as a.b.
    size_t pos = work[0] == '.' ? 1 : 0;
    OdMetaClass* current = this;
    OdMember* previous = nullptr;
    int err = 0;

    // A name followed by "." (or a lone ":"): the member, then the class of its type.
    auto memberStep = [&](const std::string& name) {
        OdMetaClass* foundIn = nullptr;
        OdMember* m = current ? current->FindMemberByName(OdString(name.c_str()), foundIn, dict)
                              : nullptr;
        if (!m) return kMemberNotFound;
        if (!result.rootClass && foundIn) result.rootClass = foundIn->AsMetaClass();
        int rc = result.Append(m);
        if (rc != 0) return rc;
        previous = m;
        OdMetaType* next = nullptr;
        // The member is already in result at this point, so a type that the dictionary lacks fails
        // the step with the member still appended.
        rc = DescByName(dict, m->linkname, next);
        // A type that is not a class leaves current null while rc is 0. A further name then fails
        // with kMemberNotFound.
        current = next ? next->AsMetaClass() : nullptr;
        // With followContainers the path goes on in the class of the container's elements, so the
        // next name is a member of an element.
        if (rc == 0 && followContainers && next && next->AsMetaContainer()) {
            OdMetaType* element = next->GetLinkDesc();
            current = element ? element->AsMetaClass() : nullptr;
        }
        return rc;
    };

    while (pos < work.size() && err == 0) {
        const size_t sep = work.find_first_of(".:", pos);
        if (sep == std::string::npos) {
            // The last name.
            OdMetaClass* foundIn = nullptr;
            const std::string name = work.substr(pos);
            OdMember* m = current ? current->FindMemberByName(OdString(name.c_str()), foundIn, dict)
                                  : nullptr;
            if (!m) {
                err = kMemberNotFound;
            } else {
                if (!result.rootClass && foundIn) result.rootClass = foundIn->AsMetaClass();
                err = result.Append(m);
            }
            pos = work.size();
        } else if (work[sep] == ':' && sep + 1 < work.size() && work[sep + 1] == ':') {
            const std::string name = work.substr(pos, sep - pos);
            // A qualifier appends nothing to the path. It moves current, and the next name is
            // searched from that class.
            current = current ? current->FindQualifierClass(OdString(name.c_str()), previous)
                              : nullptr;
            if (!current) err = kNotFound;
            pos = sep + 2;
        } else if (work[sep] == ':') {
            // A single ":" is malformed: reported, then read as "." with the rest ignored.
            ODAX_assert("IsSeparator(ptr1,ptr2)", "src\\ododcl", __LINE__);
            err = memberStep(work.substr(pos, sep - pos));
            pos = work.size();
        } else {
            err = memberStep(work.substr(pos, sep - pos));
            pos = sep + 1;
        }
        // After a leading qualifier no member has been found yet, so the qualifier's class becomes
        // the root, and the member that follows does not replace it.
        if (!result.rootClass && current) result.rootClass = current->AsMetaClass();
    }
    // Still unset when, for example, a leading qualifier names no known class; err then reports
    // the failure.
    if (!result.rootClass) result.rootClass = this;
    return err;
}
