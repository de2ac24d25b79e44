// The error objects of a failed dictionary link and their texts. Each text is put together from
// process-wide formats whose "%s" placeholders are counted when a format is set, so a translated
// format can neither read a value that is not there nor overflow a buffer: the pieces are joined
// as strings of whatever length the names have.
#include <odcore/odclassdict.h>
#include <odcore/odidxdesc.h>
#include <odcore/odlinkerror.h>
#include <odcore/odmember.h>
#include <odcore/odmeta.h>
#include <odcore/odmetaclasses.h>

#include <odtypes/odtypedefs.h>

#include <initializer_list>
#include <mutex>
#include <new>
#include <vector>

namespace {

constexpr int kIllegalParameter = -2002;
// Exact comparison of format characters: no wildcards, case and accents count.
constexpr uint16_t kExact = OdCMP_PLAIN | OdCMP_STRICT;
// Copy and Left take a signed 16-bit count.
constexpr uint32_t kLargestSlice = 0x7FFF;
// The largest byte size of a string's text with its terminator.
constexpr uint32_t kStringBytes = 0xFFFF;

// The text of a format split at its placeholders: n placeholders leave n + 1 pieces.
struct Format {
    std::vector<OdString> pieces;
};

enum FormatId { kClassPart, kUndefinedType, kMember, kUndefinedIndex, kRefToDeleted, kUndefinedBase,
                kFormatCount };

// The characters [from, to) of text, also beyond what one Copy can take.
OdString Slice(const OdString& text, uint32_t from, uint32_t to) {
    OdString part(text.GetCodeSet(), text.GetLanguage());
    while (from < to) {
        const uint32_t n = to - from < kLargestSlice ? to - from : kLargestSlice;
        part += text.Copy(static_cast<uint16_t>(from), static_cast<short>(n));
        from += n;
    }
    return part;
}

// Appends piece to out, cut where out could not hold more.
void AppendCut(OdString& out, const OdString& piece) {
    const uint32_t unit = out.UnitSize() ? out.UnitSize() : 1;
    const uint32_t limit = kStringBytes / unit - 1;
    const uint32_t used = out.Len();
    if (used >= limit) return;
    const uint32_t room = limit - used;
    out += piece.Len() <= room ? piece : Slice(piece, 0, room);
}

// Splits text at its "%s" placeholders ("%%" is one percent sign). False for any other "%"
// sequence, a "%" at the end, or more than maxPlaceholders placeholders.
bool Parse(const OdString& text, int maxPlaceholders, Format& format) {
    static const OdString percent("%");
    static const OdString conversion("s");
    format.pieces.clear();
    OdString piece(text.GetCodeSet(), text.GetLanguage());
    const uint32_t len = text.Len();
    uint32_t from = 0;
    while (from <= len) {
        const int at = from < len ? text.Find(percent, static_cast<uint16_t>(from), kExact) : -1;
        if (at < 0) {
            piece += Slice(text, from, len);
            break;
        }
        piece += Slice(text, from, static_cast<uint32_t>(at));
        const OdString next = Slice(text, static_cast<uint32_t>(at) + 1, static_cast<uint32_t>(at) + 2);
        if (next.Compare(percent, -1, kExact) == 0) {
            piece += percent;
        } else if (next.Compare(conversion, -1, kExact) == 0) {
            if (static_cast<int>(format.pieces.size()) >= maxPlaceholders) return false;
            format.pieces.push_back(piece);
            piece = OdString(text.GetCodeSet(), text.GetLanguage());
        } else {
            return false;
        }
        from = static_cast<uint32_t>(at) + 2;
    }
    format.pieces.push_back(piece);
    return true;
}

// The six formats, made when the library is loaded, replaceable by the setters.
class FormatTable {
public:
    FormatTable() {
        const struct {
            const char* text;
            int placeholders;
        } initial[kFormatCount] = {
            {"Class: %s", 1},
            {", undefined type: %s", 1},
            {", member: %s", 1},
            {", undefined index: %s", 1},
            {"Class <%s> has a reference to deleted class <%s>", 2},
            {", undefined base class: %s", 1},
        };
        for (int i = 0; i < kFormatCount; ++i) {
            limits[i] = initial[i].placeholders;
            Parse(OdString(initial[i].text), limits[i], formats[i]);
        }
    }

    int Set(FormatId id, const OdString& text) {
        Format parsed;
        if (!Parse(text, limits[id], parsed)) return kIllegalParameter;
        std::lock_guard<std::mutex> lock(mutex);
        formats[id] = std::move(parsed);
        return 0;
    }

    // The format filled with the names in order (a format with fewer placeholders uses fewer).
    OdString Fill(FormatId id, std::initializer_list<const OdString*> names) {
        Format format;
        {
            std::lock_guard<std::mutex> lock(mutex);
            format = formats[id];
        }
        OdString out;
        auto name = names.begin();
        for (size_t i = 0; i < format.pieces.size(); ++i) {
            if (i > 0 && name != names.end()) {
                if (*name) AppendCut(out, **name);
                ++name;
            }
            AppendCut(out, format.pieces[i]);
        }
        return out;
    }

private:
    std::mutex mutex;
    Format formats[kFormatCount];
    int limits[kFormatCount] = {};
};

FormatTable& Formats() {
    static FormatTable table;
    return table;
}

// Made when the library is loaded, so that a setter never races with the first text.
const bool formatsMade = (Formats(), true);

// "@" and the logical name of the dictionary of type when it is a sub-dictionary of a master.
OdString SchemaQualifier(OdMetaType* type) {
    OdBase* base = type ? type->GetDictionary() : nullptr;
    OdClassDict* dict = base ? base->cast2OdClassDict() : nullptr;
    if (!dict || !dict->GetMasterDict()) return OdString();
    OdString qualifier("@");
    AppendCut(qualifier, dict->GetLogicalName());
    return qualifier;
}

void DiscardType(OdMetaType* type) {
    if (type) OdMetaClasses::DiscardDescription(type);
}

}  // namespace

// ---- OdLinkError -------------------------------------------------------------------------------

OdLinkError::OdLinkError(OdMetaType* type, int code) : code(code) {
    (void)formatsMade;
    if (!type) return;
    failedType = type->Clone();
    schemaQualifier = SchemaQualifier(type);
}

OdLinkError::~OdLinkError() { DiscardType(failedType); }

OdString OdLinkError::GetBaseErrorString() const {
    OdString name;
    if (failedType) {
        name = failedType->GetTypeName();
        AppendCut(name, schemaQualifier);
    }
    return Formats().Fill(kClassPart, {&name});
}

int OdLinkError::SetBaseErrorString(const OdString& format) {
    return Formats().Set(kClassPart, format);
}

// ---- kinds -------------------------------------------------------------------------------------

OdLinkErrorReferent::OdLinkErrorReferent(OdMetaType* type, OdMember* member)
    : OdLinkError(type, OdERR_LINK_REFERENT), failedMember(member ? member->Clone() : nullptr) {}

OdLinkErrorReferent::~OdLinkErrorReferent() {
    if (failedMember) failedMember->Forget();
}

OdString OdLinkErrorReferent::GetErrorString() const {
    OdString text = GetBaseErrorString();
    if (failedMember) {
        AppendCut(text, Formats().Fill(kMember, {&failedMember->membername}));
        AppendCut(text, Formats().Fill(kUndefinedType, {&failedMember->linkname}));
        return text;
    }
    if (!failedType) return text;
    OdMetaType* named = nullptr;
    if (OdMetaOnDemand* ref = failedType->AsMetaOnDemand()) named = ref;
    else if (OdMetaOnDemandSet* refs = failedType->AsMetaOnDemandSet()) named = refs;
    else if (OdMetaClassSet* set = failedType->AsMetaClassSet()) named = set;
    if (named && named->GetLinkName())
        AppendCut(text, Formats().Fill(kUndefinedType, {named->GetLinkName()}));
    return text;
}

int OdLinkErrorReferent::SetErrorString(const OdString& format) {
    return Formats().Set(kUndefinedType, format);
}

int OdLinkErrorReferent::SetErrorMemberString(const OdString& format) {
    return Formats().Set(kMember, format);
}

OdLinkErrorInherit::OdLinkErrorInherit(OdMetaType* type, OdInherit* relation)
    : OdLinkError(type, OdERR_LINK_INHERIT), failedInherit(relation ? relation->Clone() : nullptr) {}

OdLinkErrorInherit::~OdLinkErrorInherit() {
    if (failedInherit) failedInherit->Forget();
}

OdString OdLinkErrorInherit::GetErrorString() const {
    OdString text = GetBaseErrorString();
    const OdString none;
    AppendCut(text, Formats().Fill(kUndefinedBase, {failedInherit ? &failedInherit->classname : &none}));
    return text;
}

int OdLinkErrorInherit::SetErrorString(const OdString& format) {
    return Formats().Set(kUndefinedBase, format);
}

OdLinkErrorIndex::OdLinkErrorIndex(OdMetaType* type, OdIndexDesc* index)
    : OdLinkError(type, OdERR_LINK_INDEX), failedIndex(index ? index->Clone() : nullptr) {}

OdLinkErrorIndex::~OdLinkErrorIndex() {
    if (failedIndex) failedIndex->Forget();
}

OdString OdLinkErrorIndex::GetErrorString() const {
    OdString text = GetBaseErrorString();
    const OdString none;
    AppendCut(text, Formats().Fill(kUndefinedIndex, {failedIndex ? &failedIndex->indexname : &none}));
    return text;
}

int OdLinkErrorIndex::SetErrorString(const OdString& format) {
    return Formats().Set(kUndefinedIndex, format);
}

OdLinkErrorRefToDelDesc::OdLinkErrorRefToDelDesc(int code, const OdString& className,
                                                 const OdString& deletedClassName)
    : OdLinkError(code), className(className), deletedClassName(deletedClassName) {}

OdString OdLinkErrorRefToDelDesc::GetErrorString() const {
    return Formats().Fill(kRefToDeleted, {&className, &deletedClassName});
}

int OdLinkErrorRefToDelDesc::SetErrorString(const OdString& format) {
    return Formats().Set(kRefToDeleted, format);
}
