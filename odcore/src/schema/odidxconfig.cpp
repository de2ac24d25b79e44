// The reader of index definitions in the configuration: the sections of one index (see
// odidxconfig.h) become an OdIdxDesc with its entry tree inside a new OdIndexDesc. Every key it
// takes is echoed on the console while the attributes trace is on; a class that is not defined
// is reported whether the trace is on or not.
#include <odcore/odclassdict.h>
#include <odcore/odclassident.h>
#include <odcore/odidxconfig.h>
#include <odcore/odidxdesc.h>
#include <odcore/odmember.h>
#include <odcore/odmemberpath.h>
#include <odcore/odmeta.h>
#include <odcore/odparams.h>
#include <odcore/odschemaattr.h>

#include <odbasics/odconfig.h>
#include <odsys/smp_io.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// NextToken returns this once the text is used up. Its callers test only for a result other than
// 0.
constexpr int kEndOfSet = -2005;
// ReadIndexDesc hands this out through its error argument, and AddIndexFromConfig passes it on as
// its own result.
constexpr int kClassNotFound = -2003;
constexpr const char* kFulltextService = "verity";
constexpr const char* kGenericExtractor = "generic";
constexpr const char* kIndentBlanks = "                                          ";  // 42

// Positions in the section path of an index.
constexpr size_t kIndexSegment = 3;
// SectionPath::With replaces this segment and the next one. ReadIndexDesc does the same by hand in
// the path it gives to ReadMemberEntry.
constexpr size_t kSubSection = 4;
constexpr size_t kSubName = 5;
// Larger than the six segments in use, so at least three empty ones follow. Loops that run up to
// the first empty segment rely on them to stop.
constexpr size_t kPathSegments = 9;

// Works on a copy, because switching the code set changes the string itself. A text in a 16-bit
// code set is first brought into the code set of a fresh OdString, so that its bytes can be read
// as plain chars. A string without a buffer gives an empty result.
std::string Narrow(const OdString& text) {
    OdString copy(text);
    if (OdIs16BitCodeSet(copy.GetCodeSet())) copy.SetCodeSet(OdString().GetCodeSet());
    const char* s = copy.StrGet();
    return s ? s : "";
}

// Without a console the text is dropped, so callers need not test for one.
void Line(int indent, const std::string& text) {
    if (smp_io* console = GetConsole()) {
        const std::string line = std::string(IndentString(indent)) + text + "\n";
        console->Print(line.c_str(), static_cast<int>(line.size()));
    }
}

// The section path the reader works with: schemata, DICT, indexes, INDEX, two segments it
// changes as it goes, and empty ones after them.
class SectionPath {
public:
    // The segments of path up to its first empty one (at most the first six).
    explicit SectionPath(const OdString* path) {
        // A null path leaves all segments empty. The bound stops after position 5, so a longer
        // path is cut there.
        for (size_t i = 0; path && i <= kSubName && !path[i].IsEmpty(); ++i)
            names[i] = Narrow(path[i]);
    }
    const std::string& Index() const { return names[kIndexSegment]; }
    const std::string& Sub() const { return names[kSubName]; }
    // The index section with the sub-section (kind, name); an empty kind: the index section.
    SectionPath With(const std::string& kind, const std::string& name) const {
        // The change is made to a copy, so one section can serve as the base for several
        // sub-sections. With("", "") empties both segments, and Sections then ends right after the
        // index name.
        SectionPath other(*this);
        other.names[kSubSection] = kind;
        other.names[kSubName] = name;
        return other;
    }
    // Segments up to the first empty one, as the configuration reads them.
    std::vector<const char*> Sections() const {
        // The pointers refer to the strings of this object, so the path must stay alive and
        // unchanged for as long as the list is used.
        std::vector<const char*> sections;
        for (const std::string& name : names) {
            if (name.empty()) break;
            sections.push_back(name.c_str());
        }
        // The null pointer ends the list, since it is passed on without a count.
        sections.push_back(nullptr);
        return sections;
    }

private:
    std::string names[kPathSegments];
};

// On failure value keeps what it had, so a caller can put a default there first, as ReadFulltext
// does with the extractor.
bool ReadText(OdConfig* config, const SectionPath& path, const char* key, std::string& value) {
    char text[OdCONFIG_TEXT_SIZE] = {};
    char* buffer = text;
    std::vector<const char*> sections = path.Sections();
    if (!config || config->Get(key, buffer, sections.data()) != 0) return false;
    value = text;
    return true;
}

// The result tells whether the key was there, and value tells what it says. A key set to 0
// therefore gives true with value 0, which differs from a missing key.
bool ReadFlag(OdConfig* config, const SectionPath& path, const char* key, unsigned short& value) {
    std::vector<const char*> sections = path.Sections();
    return config && config->Get(key, value, sections.data()) == 0;
}

bool ReadLong(OdConfig* config, const SectionPath& path, const char* key, int32_t& value) {
    std::vector<const char*> sections = path.Sections();
    return config && config->Get(key, value, sections.data()) == 0;
}

// Splits at commas and trims the parts: "a, b" gives "a" and "b". An empty list or a lone comma
// gives no tokens at all.
std::vector<std::string> Tokens(const std::string& list) {
    std::vector<std::string> tokens;
    const OdString text(list.c_str());
    const OdString comma(",");
    OdString token;
    unsigned short pos = 0;
    while (NextToken(text, token, comma, pos) == 0) tokens.push_back(Narrow(token));
    return tokens;
}

// Each key named in "parameters" of the section becomes a parameter (duplicates refused).
void NamedParameters(OdIdxFulltextEntry* entry, OdConfig* config, const SectionPath& section,
                     const std::string& names, bool trace) {
    for (const std::string& name : Tokens(names)) {
        std::string value;
        // A name without a value of its own is passed over, and the remaining names are still
        // read.
        if (ReadText(config, section, name.c_str(), value)) {
            if (trace) Line(10, name + " = " + value);
            entry->AppendParameter(OdString(name.c_str()), OdString(value.c_str()), 0);
        } else if (trace) {
            Line(10, "Parameter " + name + " not found");
        }
    }
}

// The full-text entry of desc with its parameters; false when the definition fails.
bool ReadFulltext(OdIdxDesc* desc, OdMetaPersClass* cls, OdClassDict* dict,
                          OdConfig* config, const SectionPath& section, const std::string& members,
                          const std::string& service, bool trace, int& error) {
    // A comma means several members. The refusal leaves error at 0, so AddIndexFromConfig gets
    // neither an index nor a code and answers OdERR_IDX_SPEC_INVALID.
    if (members.find(',') != std::string::npos) {
        if (trace) Line(8, "Error: fulltext index can't be compound");
        return false;
    }
    // Set before the parameters are read, because the services section further down is chosen by
    // this name. The default service thus gets its parameters even when the definition names no
    // service.
    desc->serviceName = OdString(service.empty() ? kFulltextService : service.c_str());
    OdMemberPath resolved;
    if (cls->ResolveMember(OdString(members.c_str()), resolved, 0, dict) != 0) {
        if (trace) Line(8, "Error: Member " + members + " not found");
        error = OdERR_IDX_MEMBER_NOT_FOUND;
        return false;
    }
    // The entry has room for one member name, so a path through several members is refused here.
    // ReadMemberEntry builds a chain for such paths instead.
    if (resolved.GetNumElements() != 1) {
        if (trace) Line(8, "Error: cannot use complex member");
        return false;
    }
    if (trace) Line(8, "members=" + members);
    auto* entry = new (std::nothrow) OdIdxFulltextEntry();
    if (!entry) return false;
    resolved.GetElementName(0, entry->membername);
    // A provisional value: OdIdxFulltextEntry::MakeIndexMP and AddKeyLength both replace it with
    // the fixed length 8.
    entry->SetSignificance(10);
    // Until this succeeds the entry belongs to this function and must be released here. Afterwards
    // desc holds it, and the caller gives up both by releasing desc.
    if (desc->AppendIdxEntry(entry) != 0) {
        entry->Forget();
        return false;
    }

    // Members that are not texts can only be indexed on request.
    const bool notText = OdContainerMember::IsNonStringSet(resolved.GetElement(0));
    bool isExplicit = notText;
    unsigned short flag = 0;
    if (ReadFlag(config, section, OdKEY_EXPLICIT, flag)) isExplicit = flag != 0;
    // An explicit=0 on a member that is not a text is overruled, and error is set, but reading
    // goes on and the result is still true. ReadIndexDesc then returns a complete index together
    // with the error, and AddIndexFromConfig discards that index and returns the code.
    if (!isExplicit && notText) {
        isExplicit = true;
        error = OdERR_IDX_SPEC_INVALID;
    }
    if (trace) Line(8, std::string("explicit=") + (isExplicit ? "true" : "false"));
    // Stored as a word, whatever number the configuration had, because
    // OdIdxFulltextEntry::MakeIndexMP compares the parameter with the text "true".
    entry->AppendParameter(OdString(OdKEY_EXPLICIT), OdString(isExplicit ? "true" : "false"), 0);

    std::string extractor = kGenericExtractor;
    ReadText(config, section, OdKEY_EXTRACTOR, extractor);
    entry->AppendParameter(OdString(OdKEY_EXTRACTOR), OdString(extractor.c_str()), 0);

    const SectionPath extractorSection = section.With("extractors", extractor);
    std::vector<const char*> sections = extractorSection.Sections();
    // The same path again as strings, for AppendListParameter. The closing null pointer becomes an
    // empty string, which is the end mark that function looks for.
    std::vector<OdString> extractorPath;
    for (const char* name : sections) extractorPath.emplace_back(name ? name : "");
    // These three lists are read for the generic extractor alone. Another extractor gets just what
    // its "parameters" key names.
    if (extractor == kGenericExtractor) {
        const OdString comma(",");
        for (const char* key : {OdKEY_INCLUDE_TYPE, OdKEY_INCLUDE_MEMBER, OdKEY_EXCLUDE_MEMBER})
            AppendListParameter(entry, config, extractorPath.data(), OdString(key), comma);
    }
    std::string names;
    if (ReadText(config, extractorSection, OdKEY_PARAMETERS, names))
        NamedParameters(entry, config, extractorSection, names, trace);

    const SectionPath serviceSection = section.With(OdKEY_SERVICES, Narrow(desc->serviceName));
    if (ReadText(config, serviceSection, OdKEY_PARAMETERS, names)) {
        if (trace) Line(10, "Index service parameter " + names);
        NamedParameters(entry, config, serviceSection, names, trace);
    }
    return true;
}

}  // namespace

const OdClassIdentifier* OdInvalidClassIdentifier() { return &_OdNoClassIdentifier; }

// Returns a pointer into the constant blanks, so nothing is allocated and the caller must not free
// it. For n = 10 it skips the first 32 of the 42 blanks and leaves a string of 10. A negative n
// gives an empty string, and 42 or more gives the full 42 blanks.
const char* IndentString(int n) {
    static const size_t length = std::strlen(kIndentBlanks);
    const size_t count = n < 0 ? 0 : static_cast<size_t>(n);
    return count >= length ? kIndentBlanks : kIndentBlanks + (length - count);
}

// Cuts the next token out of text, starting at pos, and moves pos behind the delimiter. Start with
// pos 0 and pass the same variable back until the result is not 0. For "a,b" the first call gives
// "a" and pos 2, the second gives "b" and pos 4, and the third reports the end.
int NextToken(const OdString& text, OdString& token, const OdString& delimiter,
              unsigned short& pos) {
    const std::string whole = Narrow(text);
    const std::string mark = Narrow(delimiter);
    // With an empty delimiter nothing is searched for, and the whole text comes back as one token.
    size_t found = mark.empty() ? std::string::npos : whole.find(mark, pos);
    // Skips a delimiter at the very start, so ",a" yields just "a". Further on, two delimiters in
    // a row yield an empty token: "a,,b" gives "a", an empty one and "b".
    while (found == 0) {
        ++pos;
        found = whole.find(mark, pos);
    }
    // Both conditions are needed: without a further delimiter there may still be a last token, as
    // long as pos lies inside the text. A trailing delimiter adds no empty token, since "a,"
    // leaves pos at 2, the size of the text.
    if (found == std::string::npos && pos >= whole.size()) return kEndOfSet;
    const size_t end = found == std::string::npos ? whole.size() : found;
    token = OdString(whole.substr(pos, end - pos).c_str());
    token.Trim();
    pos = static_cast<unsigned short>(end + 1);
    return 0;
}

// Splits the value of one key and appends a parameter of the same name for each token, duplicates
// allowed. For a key X with the value "a,b" the entry gets X = a and X = b. A missing key adds
// nothing. The path must end with an empty string.
void AppendListParameter(OdIdxFulltextEntry* entry, OdConfig* config, const OdString* path,
                         const OdString& key, const OdString& delimiter) {
    if (!entry || !config || !path) return;
    std::vector<std::string> names;
    for (size_t i = 0; !path[i].IsEmpty(); ++i) names.push_back(Narrow(path[i]));
    std::vector<const char*> sections;
    // A loop of its own, run after names is complete: adding to names could still move its strings
    // and leave earlier pointers dangling.
    for (const std::string& name : names) sections.push_back(name.c_str());
    sections.push_back(nullptr);
    char text[OdCONFIG_TEXT_SIZE] = {};
    char* buffer = text;
    const std::string keyName = Narrow(key);
    if (config->Get(keyName.c_str(), buffer, sections.data()) != 0) return;
    const OdString list(text);
    OdString token;
    unsigned short pos = 0;
    while (NextToken(list, token, delimiter, pos) == 0) entry->AppendParameter(key, token, 1);
}

// Builds the chain of entries for one member text, taken from position 5 of path, and returns its
// head, which the caller must release or hand on. A text that resolves to three elements gives two
// class entries, each holding the next one, and a member entry at the end. The result is null when
// the text is empty, cannot be resolved or memory runs out.
OdIdxEntry* ReadMemberEntry(OdMetaPersClass* cls, OdClassDict* dict, OdConfig* config,
                            const OdString* path, unsigned short trace) {
    if (!cls || !path) return nullptr;
    const SectionPath section(path);
    const std::string text = section.Sub();
    OdMemberPath resolved;
    if (text.empty() || cls->ResolveMember(OdString(text.c_str()), resolved, 1, dict) != 0 ||
        resolved.GetNumElements() == 0) {
        if (trace) Line(10, "Error: Member " + text + " could not be resolved");
        return nullptr;
    }
    const unsigned long count = resolved.GetNumElements();
    OdIdxEntry* first = nullptr;
    OdIdxClassEntry* previous = nullptr;
    OdIdxMemberEntry* last = nullptr;
    for (unsigned long i = 0; i < count; ++i) {
        OdIdxEntry* made = nullptr;
        if (i + 1 < count) {
            auto* step = new (std::nothrow) OdIdxClassEntry();
            if (step) resolved.GetElementName(i, step->membername);
            made = step;
        } else {
            last = new (std::nothrow) OdIdxMemberEntry();
            if (last) resolved.GetElementName(i, last->membername);
            made = last;
        }
        if (!made) {
            // Releasing the head is enough, because the destructor of a class entry releases its
            // sub-entry and so the rest of the chain.
            if (first) first->Forget();
            return nullptr;
        }
        if (previous)
            previous->SetSubEntry(made);
        else
            first = made;
        previous = made->AsIdxClassEntry();
    }

    // The settings are filed under the full member text, not under its single elements, and go to
    // the last entry of the chain. That entry exists here, since the path has at least one element
    // and a failed allocation has already returned.
    const SectionPath memberSection = section.With(OdKEY_MEMBERS, text);
    int32_t significance = 0;
    // Without this key the significance is left to the preparation, which fills in a value where
    // it finds 0.
    if (ReadLong(config, memberSection, OdKEY_SIGNIFICANCE, significance)) {
        if (trace) Line(10, "significance=" + std::to_string(significance));
        last->SetSignificance(static_cast<uint16_t>(significance));
    }
    unsigned short lexical = 0;
    if (ReadFlag(config, memberSection, OdKEY_LEXICAL_ORDER, lexical)) {
        if (trace) Line(10, "lexicalOrder=" + std::to_string(lexical));
        // Code-set collation doubles the key length of a string in OdIdxMemberEntry::MakeIndexMP:
        // a significance of 20 then takes 40 bytes. A missing key leaves the entry's own setting
        // alone.
        if (lexical == 1)
            last->SetUseCodeset();
        else
            last->ClearUseCodeset();
    }
    return first;
}

// A null result with error 0 means that the definition is unusable for a reason that has no code
// of its own. A result can also come together with an error, so test error first and still release
// the index. A returned index belongs to the caller.
OdIndexDesc* ReadIndexDesc(OdMetaPersClass* cls, OdClassDict* dict, OdConfig* config,
                           const OdString* path, unsigned short trace, int& error) {
    error = 0;
    if (!cls || !config || !path) return nullptr;
    // The path handed in may carry a sub-section. Clearing it makes the keys below come from the
    // section of the index itself.
    const SectionPath section = SectionPath(path).With("", "");
    const bool tracing = trace != 0;

    OdMetaPersClass* indexed = cls;
    std::string className;
    if (ReadText(config, section, "class", className)) {
        if (tracing) Line(6, "class=" + className);
        OdMetaClass* named = cls->FindClassByName(OdString(className.c_str()));
        indexed = named ? named->AsMetaPersClass() : nullptr;
        if (!indexed) {
            Line(8, "Error: class " + className + " is not defined");
            error = kClassNotFound;
            return nullptr;
        }
    }

    auto* desc = new (std::nothrow) OdIdxDesc();
    if (!desc) return nullptr;
    desc->indexname = OdString(section.Index().c_str());
    desc->linkname = indexed->GetTypeName();
    // Every failure after this point must leave through here or release desc itself, since no
    // other object holds it yet.
    auto fail = [desc]() -> OdIndexDesc* {
        desc->Forget();
        return nullptr;
    };

    unsigned short fulltext = 0;
    // The read stands before the test for tracing, so the flag is filled in when the trace is off
    // too. The same holds for the service.
    if (ReadFlag(config, section, OdKEY_FULLTEXT, fulltext) && tracing)
        Line(6, "fulltext=" + std::to_string(fulltext));
    std::string service;
    if (ReadText(config, section, OdKEY_SERVICE, service) && tracing)
        Line(6, "service=" + service);
    std::string members;
    if (!ReadText(config, section, OdKEY_MEMBERS, members)) {
        if (tracing) Line(8, "Error: no member given");
        return fail();
    }

    // Only the value 1 selects a full-text index. Any other number is treated like a missing key.
    if (fulltext == 1) {
        if (!ReadFulltext(desc, indexed, dict, config, section, members, service, tracing, error))
            return fail();
    } else {
        OdIdxCompoundEntry* compound = nullptr;
        // The comma decides, not the number of tokens: "a," makes a compound index with one
        // component.
        if (members.find(',') != std::string::npos) {
            compound = new (std::nothrow) OdIdxCompoundEntry();
            if (!compound) return fail();
            if (tracing) Line(6, "Compound index");
        }
        OdIdxEntry* chain = nullptr;
        // Takes over the four segments up to the index name, so path must have at least that many,
        // and pads the rest with empty strings. The loop then changes just the member name.
        std::vector<OdString> memberPath(path, path + kSubSection);
        memberPath.resize(kPathSegments);
        memberPath[kSubSection] = OdString(OdKEY_MEMBERS);
        int component = 0;
        for (const std::string& text : Tokens(members)) {
            if (tracing) Line(8, text);
            memberPath[kSubName] = OdString(text.c_str());
            chain = ReadMemberEntry(indexed, dict, config, memberPath.data(), trace);
            if (!chain) break;
            if (compound) {
                unsigned short descending = 0;
                const SectionPath memberSection = section.With(OdKEY_MEMBERS, text);
                if (ReadFlag(config, memberSection, OdKEY_DESCENDING, descending)) {
                    // The first component ignores the key, and the index is still built. For the
                    // later ones the mark goes on the head of the component's chain.
                    if (component == 0) {
                        if (tracing)
                            Line(10, "Info: Descending not allowed on first component of an "
                                     "index");
                    } else {
                        if (tracing) Line(10, "descending=" + std::to_string(descending));
                        if (descending == 1) chain->SetDescending();
                    }
                }
                if (compound->AppendComponent(chain) != 0) {
                    chain->Forget();
                    // The component is already released, and the null leads into the common exit
                    // below, which releases the compound entry and desc.
                    chain = nullptr;
                    break;
                }
            }
            ++component;
        }
        // Also reached when the list held no token, as with members="," where the loop body does
        // not run.
        if (!chain) {
            if (compound) compound->Forget();
            return fail();
        }
        // The root of the tree is the compound entry or, for a single member, the head of its
        // chain. The unique mark belongs on this root, not on the components.
        OdIdxEntry* entry = compound ? static_cast<OdIdxEntry*>(compound) : chain;
        unsigned short unique = 0;
        if (ReadFlag(config, section, OdKEY_UNIQUE, unique)) {
            if (tracing) Line(6, "unique=" + std::to_string(unique));
            if (unique == 1) entry->SetUnique();
        }
        if (desc->AppendIdxEntry(entry) != 0) {
            entry->Forget();
            return fail();
        }
    }

    auto* index = new (std::nothrow) OdIndexDesc();
    if (!index) return fail();
    // SetDesc adds a count of its own, so desc stands at two until the next line gives back the
    // one from new.
    index->SetDesc(desc);
    desc->Forget();  // the index description holds it now
    index->indexname = desc->indexname;
    return index;
}

// Adds the index named at position 3 of path to the class, unless the class already has one of
// that name. An existing index is left as it is, and the result is 0.
int AddIndexFromConfig(OdMetaPersClass* cls, OdClassDict* dict, OdConfig* config,
                       const OdString* path, unsigned short trace) {
    if (!cls || !path) return 0;
    const OdString& name = path[kIndexSegment];
    OdIndexDesc* present = nullptr;
    for (long i = 0; cls->GetIdxDesc(present, i, OdSTART) == 0; ++i)
        if (present && present->indexname == name) return 0;
    if (trace) Line(4, "Index definition for " + Narrow(name));
    int error = 0;
    OdIndexDesc* made = ReadIndexDesc(cls, dict, config, path, trace, error);
    // Tested before the result, because an index can be returned along with an error and must then
    // be released.
    if (error != 0) {
        if (made) made->Forget();
        return error;
    }
    if (!made) return OdERR_IDX_SPEC_INVALID;
    const int rc = cls->AppendIdxDesc(made);
    // After a successful append the class keeps the index. After a failed one it is still ours to
    // release.
    if (rc != 0) made->Forget();
    return rc;
}
