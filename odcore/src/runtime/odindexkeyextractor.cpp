// The extractor interface's own fills and key streams, the kernel root's list of extractors, and
// the generic extractor with its walk.
#include <odcore/odindexkeyextractor.h>

#include <odcore/odbase.h>
#include <odcore/odconfigstore.h>
#include <odcore/odindexstream.h>
#include <odcore/odinit.h>
#include <odcore/odmember.h>
#include <odcore/odmemberpath.h>
#include <odcore/odmeta.h>
#include <odcore/odmetahandle.h>
#include <odcore/odobject.h>
#include <odcore/odparams.h>
#include <odcore/odregistry.h>

#include <odbasics/oderror.h>
#include <odsys/smp_io.h>
#include <odtypes/odblob.h>
#include <odtypes/odtypemgr.h>

#include "odbasenames.h"

#include <new>

OdIndexKeyExtractor::~OdIndexKeyExtractor() = default;

// Both base forms refuse, so a caller of a form the extractor does not override gets an error
// instead of an empty key.
int OdIndexKeyExtractor::FillKeyStream(OdObject*, OdMetaTypeHandle*, OdMemberPath*,
                                       OdIndexDataStream&, OdParameterSet&, OdParameterList*) {
    return OdERR_NOT_IMPLEMENTED;
}

int OdIndexKeyExtractor::FillKeyStream(OdPersClassBuffer*, OdMetaTypeHandle*, OdMemberPath*,
                                       OdIndexDataStream&, OdParameterSet&, OdParameterList*) {
    return OdERR_NOT_IMPLEMENTED;
}

// Elements are bare pointers; the extractors stay with whoever appended them, as DeinitODAX shows
// by deleting the generic one itself.
OdIndexKeyExtractorList::OdIndexKeyExtractorList()
    : OdCList(static_cast<uint16_t>(sizeof(OdIndexKeyExtractor*)), 4, nullptr) {}

OdIndexKeyExtractorList::~OdIndexKeyExtractorList() = default;

OdIndexKeyExtractor* OdIndexKeyExtractorList::At(uint32_t index) const {
    OdIndexKeyExtractor* extractor = nullptr;
    return Get(index, &extractor) == 0 ? extractor : nullptr;
}

OdIndexKeyExtractor* OdIndexKeyExtractorList::Find(const OdString& name) const {
    for (uint32_t i = GetCount(); i-- > 0;) {
        OdIndexKeyExtractor* extractor = At(i);
        if (extractor && OdSameName(extractor->GetName(), name))
            return extractor;
    }
    return nullptr;
}

// A second extractor with a listed name is refused and the first stays. Insert takes the address
// of the element, hence the local pointer.
int OdIndexKeyExtractorList::Append(OdIndexKeyExtractor& extractor) {
    if (Find(extractor.GetName())) return OdERR_ENTRY_EXISTS;
    OdIndexKeyExtractor* pointer = &extractor;
    return Insert(GetCount(), &pointer) == 0 ? 0 : OdERR_OUT_OF_MEMORY;
}

// Matches by address, so another extractor that merely shares the name is not taken out.
int OdIndexKeyExtractorList::Remove(const OdIndexKeyExtractor& extractor) {
    for (uint32_t i = GetCount(); i-- > 0;) {
        if (At(i) == &extractor) return Delete(i, 1) == 0 ? 0 : OdERR_END_OF_SET;
    }
    return OdERR_END_OF_SET;
}

// ---- key streams -------------------------------------------------------------------------------

int OdIndexKeyExtractor::CreateKeyStream(OdIndexDataStream*& stream) {
    // The nothrow form turns a failed allocation into a return code; the new stream is handed to
    // the caller and not kept here.
    stream = new (std::nothrow) OdMultipleIndexDataStream(1);
    return stream ? 0 : OdERR_OUT_OF_MEMORY;
}

// ---- the generic extractor ---------------------------------------------------------------------

namespace {

constexpr char kStringType = 11;
constexpr char kBlobType = 18;

const OdString kDebugSection[2] = {OdString("debug"), OdString()};

// The values of every pair of that name, in order.
std::vector<std::string> ValuesOf(const OdParameterSet& parameters, const char* name) {
    std::vector<std::string> values;
    const OdString key(name);
    uint32_t position = 0;
    const OdString* value = nullptr;
    // position carries the search from one match to the next, and value is cleared so that an old
    // pointer cannot pass for a further match.
    while (parameters.Find(key, value, &position) == 0 && value) {
        values.push_back(OdNameText(*value));
        value = nullptr;
    }
    return values;
}

// The path's members in order.
std::vector<OdMember*> PathMembers(OdMemberPath* path) {
    std::vector<OdMember*> members;
    if (!path) return members;
    for (unsigned long i = 0; i < path->GetNumElements(); ++i) {
        if (OdMember* member = path->GetElement(i)) members.push_back(member);
    }
    return members;
}

std::string MemberName(const OdMember* member) {
    return member ? OdNameText(member->membername) : std::string();
}

// One console line per fill when debug/genericIndexExtractor is set.
void TraceFill(OdObject* object, OdMetaType* desc, const std::vector<OdMember*>& path,
               const OdParameterSet& persistent, const OdParameterList* transient) {
    OdRoot* root = *OdBase::ODAX();
    unsigned short enabled = 0;
    if (root && root->GetConfig())
        root->GetConfig()->Get(OdString("genericIndexExtractor"), enabled, kDebugSection);
    smp_io* console = GetConsole();
    // The line is put together only after this test, so a fill with tracing off does not pay for
    // building it.
    if (!enabled || !console) return;
    std::string line = "GenericIndexExtractor::FillKeyStream ";
    if (desc) line += OdNameText(desc->typeName);
    for (OdMember* member : path) line += "." + MemberName(member);
    const OdObjId& id = object->GetObjId();
    // Only the low 16 bits of the high part are printed: 0x00020005 shows as 5.
    line += " Object " + std::to_string(id.GetHigh() & 0xFFFFu) + "-" + std::to_string(id.GetLow());
    line += " PersParams: " + std::to_string(persistent.GetNum());
    line += " TransParams: " + std::to_string(transient ? transient->GetNum() : 0u);
    line += "\n";
    console->Print(line.c_str(), static_cast<int>(line.size()));
    console->flush();
}

}  // namespace

GenericIndexKeyExtractor::~GenericIndexKeyExtractor() = default;

const OdString& GenericIndexKeyExtractor::GetName() const {
    static const OdString name("generic");
    return name;
}

// Sets up a walker that lives for this one fill. A null object, or a handle that yields no class,
// adds nothing to the stream and still answers 0. The trace has to run before the walker is built,
// because members is moved into it.
int GenericIndexKeyExtractor::FillKeyStream(OdObject* object, OdMetaTypeHandle* classHandle,
                                            OdMemberPath* path, OdIndexDataStream& stream,
                                            OdParameterSet& persistentParameters,
                                            OdParameterList* transientParameters) {
    if (!object) return 0;
    std::vector<OdMember*> members = PathMembers(path);
    OdMetaType* desc = classHandle ? classHandle->GetClassDesc() : nullptr;
    TraceFill(object, desc, members, persistentParameters, transientParameters);

    OdBase* base = object->GetBase();
    OdTypeMgr* typeMgr = base ? base->GetTypeMgr() : OdTypeMgr::DefaultTypeMgr(nullptr);
    GenericIndexExtractorWalker walker(typeMgr, stream, std::move(members));
    walker.ReadParameters(persistentParameters);
    OdMetaClass* cls = desc ? desc->AsMetaClass() : nullptr;
    if (cls) walker.Walk(cls, object);
    return 0;
}

// ---- the walk of one fill ----------------------------------------------------------------------

GenericIndexExtractorWalker::GenericIndexExtractorWalker(OdTypeMgr* typeMgr,
                                                         OdIndexDataStream& stream,
                                                         std::vector<OdMember*> path)
    : OdObjectWalker(typeMgr), stream(stream), path(std::move(path)) {
    visitedRefs.reserve(20);
}

GenericIndexExtractorWalker::~GenericIndexExtractorWalker() = default;

// A parameter name may occur several times and all its values count. This has to run before Walk,
// which falls back to strings when no includeType gave a known type.
void GenericIndexExtractorWalker::ReadParameters(const OdParameterSet& parameters) {
    for (const std::string& name : ValuesOf(parameters, "excludeMember")) excluded.insert(name);
    for (const std::string& name : ValuesOf(parameters, "includeMember")) included.insert(name);
    OdTypeMgr* typeMgr = GetTypeMgr();
    for (const std::string& name : ValuesOf(parameters, "includeType")) {
        char id = 0;
        // Names the type manager does not know are skipped.
        if (typeMgr && typeMgr->Name2OdTypeId(name.c_str(), id) == 0) includedTypes.push_back(id);
    }
}

// True on the first meeting only. Identified objects are compared by reference, so a second copy
// in memory counts as the same one; the others have just their address to go by.
bool GenericIndexExtractorWalker::Visit(const OdObject* object) {
    if (!object->IsIdentified()) return visitedUnidentified.insert(object).second;
    OdRef ref;
    object->GetRef(ref);
    for (const OdRef& seen : visitedRefs) {
        if (seen == ref) return false;
    }
    visitedRefs.push_back(ref);
    return true;
}

int GenericIndexExtractorWalker::Walk(OdMetaClass* cls, OdObject* object) {
    if (!cls || !object) return 0;
    if (includedTypes.empty()) includedTypes.push_back(kStringType);
    // The object the walk starts from counts as met, so a cycle back to it ends there.
    Visit(object);
    const int rc = (*this)(cls, object);
    return streamError != 0 ? streamError : rc;
}

// Follows the path one element per nesting level. For a path a.b, only member a passes at position
// 0 and only b inside it; below b the path is used up and every member passes. An excluded name is
// skipped with all that lies under it.
int GenericIndexExtractorWalker::HandleMember(void* address, OdMember* member) {
    OdMember* element = position < path.size() ? path[position] : nullptr;
    if (element && element != member) return 0;
    const uint32_t saved = position;
    OdMember* savedCurrent = current;
    if (position < path.size()) ++position;
    current = member;
    int rc = 0;
    if (!excluded.count(MemberName(member))) rc = OdObjectWalker::HandleMember(address, member);
    // Put back so that the next sibling is matched against the same path element, and so that
    // current again names the enclosing member.
    position = saved;
    current = savedCurrent;
    return rc;
}

// An empty value is still appended, as a part of length 0 with a null pointer. The first failure
// is kept in streamError, which Walk returns in preference to the walk's own result.
int GenericIndexExtractorWalker::AppendPart(const void* data, uint32_t length) {
    const int rc = stream.Append(length ? const_cast<void*>(data) : nullptr, length);
    if (rc != 0 && streamError == 0) streamError = rc;
    return rc;
}

int GenericIndexExtractorWalker::HandleBaseType(void* address, char typeCode,
                                                unsigned long count) {
    if (!address) return 0;
    // Either reason is enough: the innermost member being walked is named by includeMember, or the
    // type code is listed.
    bool wanted = included.count(MemberName(current)) != 0;
    for (char id : includedTypes) wanted = wanted || id == typeCode;
    if (!wanted) return 0;
    if (typeCode == kStringType) {
        const auto* text = static_cast<const OdString*>(address);
        // The stream takes bytes, so 5 units of 2 bytes each give a length of 10.
        return AppendPart(text->StrGet(), static_cast<uint32_t>(text->Len()) * text->UnitSize());
    }
    if (typeCode == kBlobType) {
        const auto* blob = static_cast<const OdBlob*>(address);
        const int32_t length = blob->Length();
        return AppendPart(blob->Data(), length > 0 ? static_cast<uint32_t>(length) : 0);
    }
    OdTypeMgr* typeMgr = GetTypeMgr();
    if (!typeMgr) return 0;
    OdString printed;
    // Any other type goes into the key as its printed text, not as its bytes in memory; a count of
    // 0 is printed as one element.
    typeMgr->PrintToOdString(typeCode, printed, address, nullptr,
                             static_cast<uint32_t>(count ? count : 1));
    return AppendPart(printed.StrGet(),
                      static_cast<uint32_t>(printed.Len()) * printed.UnitSize());
}

// Follows a reference with the same walker, so path position, filters and the set of met objects
// carry over. An object already met adds nothing more, which also ends cycles.
int GenericIndexExtractorWalker::HandleOdObjectPtr(OdObject** slot, OdMetaPersClass* cls) {
    if (!slot || !cls || !*slot) return 0;
    if (!Visit(*slot)) return 0;
    return cls->Walk(cls->GetMemberBase(*slot), this);
}
