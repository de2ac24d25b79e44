// Schema attributes of persistent classes: reading "useIndexes" and "hasExtent" of a class from
// the configuration into its description, and writing a class's index descriptions back into a
// configuration tree in the form the index-definition reader reads. Only persistent classes
// (and persistent containers) have attributes; every other kind answers 0.
#include <odcore/odclassdict.h>
#include <odcore/odconfigtree.h>
#include <odcore/odidxconfig.h>
#include <odcore/odidxdesc.h>
#include <odcore/odmeta.h>
#include <odcore/odparams.h>
#include <odcore/odschemaattr.h>

#include <odbasics/odconfig.h>
#include <odbasics/oderror.h>
#include <odsys/smp_io.h>

#include <atomic>
#include <string>
#include <vector>

#include "odschemaconfig.h"

namespace {

// The answer of the integer Get that makes ReadPersistentAttributes read hasExtent a second time,
// through the unsigned short overload. Every other non-zero answer leaves classattr as it was.
constexpr int kConfigNotANumber = -2752;
// The bit has the inverted sense of the configuration key: hasExtent=1 clears it and any other
// number sets it.
constexpr uint16_t kNoExtent = 4;

// Null selects AddIndexFromConfig. The pointer is atomic because it is process-wide and may be
// exchanged while another thread is reading attributes.
std::atomic<OdIndexDefinitionReader> indexReader{nullptr};

// The text of a name as the configuration's character interface takes it.
std::string Narrow(const OdString& text) {
    // The code set is switched on a copy, so the caller's string keeps its own. Only 16-bit text
    // is switched, to the code set a default-constructed OdString has.
    OdString copy(text);
    if (OdIs16BitCodeSet(copy.GetCodeSet())) copy.SetCodeSet(OdString().GetCodeSet());
    const char* s = copy.StrGet();
    // A null pointer becomes the empty string here, because constructing std::string from null is
    // undefined.
    return s ? s : "";
}

void TraceLine(bool on, const std::string& line) {
    if (!on) return;
    if (smp_io* console = GetConsole()) {
        const std::string text = line + "\n";
        console->Print(text.c_str(), static_cast<int>(text.size()));
    }
}

// The names of a "useIndexes" list in order, trimmed; empty names are left out.
std::vector<std::string> IndexNames(const std::string& list) {
    std::vector<std::string> names;
    const OdString text(list.c_str());
    const OdString comma(",");
    OdString token;
    // Carries the place in the list from one NextToken call to the next, so it must be declared
    // outside the loop. The first non-zero answer ends the list.
    unsigned short pos = 0;
    while (NextToken(text, token, comma, pos) == 0) {
        const std::string name = Narrow(token);
        if (!name.empty()) names.push_back(name);
    }
    return names;
}

bool HasIndex(OdMetaPersClass& cls, const OdString& name) {
    OdIndexDesc* index = nullptr;
    // Fetches position 0 from the start, then moves one on from the current entry until GetIdxDesc
    // answers non-zero. The steps are relative, so the loop body must not start another walk over
    // the same class.
    for (int rc = cls.GetIdxDesc(index, 0, OdSTART); rc == 0; rc = cls.GetIdxDesc(index, 1, OdCURRENT))
        if (index && index->indexname == name) return true;
    return false;
}

// One name of "useIndexes": nothing when the class has that index; else the index-definition
// reader builds its description (an installed reader in place of the configuration's).
int AddIndexDefinition(OdMetaPersClass& cls, OdClassDict* dict, OdConfig* config,
                       const std::string& dictionary, const std::string& name, bool trace) {
    const OdString indexName(name.c_str());
    // Loaded once, so that the null test and the call further down use the same function even when
    // another thread installs a different one in between.
    const OdIndexDefinitionReader reader = indexReader.load();
    if (!reader) {
        // This path is made of OdString and ends with an empty one; the path for an installed
        // reader is made of char pointers and ends with nullptr. The two forms cannot be
        // exchanged.
        const OdString path[] = {OdString(OdKEY_SCHEMATA), OdString(dictionary.c_str()),
                                 OdString(OdKEY_INDEXES), indexName, OdString()};
        return AddIndexFromConfig(&cls, dict, config, path, trace ? 1 : 0);
    }
    // Makes a repeated name harmless for an installed reader: with "A,A" the second A is found on
    // the class and answers 0 without building another description.
    if (HasIndex(cls, indexName)) return 0;
    TraceLine(trace, "    Index definition for " + name);
    const char* path[] = {OdKEY_SCHEMATA, dictionary.c_str(), OdKEY_INDEXES, name.c_str(), nullptr};
    OdIndexDesc* made = nullptr;
    const int rc = reader(&cls, dict, config, path, trace ? 1 : 0, made);
    if (rc != 0) return rc;
    // A reader that reports success without delivering a description counts as an invalid
    // definition, so AppendIdxDesc is not reached with null.
    if (!made) return OdERR_INDEX_SPEC_INVALID;
    return cls.AppendIdxDesc(made);
}

int ReadPersistentAttributes(OdMetaPersClass& cls, OdConfig* config, OdClassDict* dict) {
    const char* debugPath[] = {OdKEY_DEBUG, nullptr};
    unsigned short traceSwitch = 0;
    config->Get(OdKEY_ATTRIBUTES, traceSwitch, debugPath);
    const bool trace = traceSwitch != 0;
    const std::string dictionary = Narrow(dict->GetLogicalName());
    const std::string className = Narrow(cls.GetTypeName());
    TraceLine(trace, "Reading attributes for " + dictionary + "\\" + className);
    // The array holds pointers into dictionary and className, so both strings must stay alive and
    // unchanged until the last Get with this path.
    const char* classPath[] = {OdKEY_SCHEMATA, dictionary.c_str(), OdKEY_CLASSES, className.c_str(),
                               nullptr};

    // Codes 5, -7, 6, -8 from four names leave -7: the warning 5 gives way to the next code, and a
    // negative code is kept from then on. A failure to read hasExtent does not enter the result.
    int result = 0;
    char text[OdCONFIG_TEXT_SIZE] = {};
    char* value = text;
    if (config->Get(OdKEY_USE_INDEXES, value, classPath) == 0) {
        TraceLine(trace, std::string("  useIndexes=") + text);
        for (const std::string& name : IndexNames(text)) {
            const int rc = AddIndexDefinition(cls, dict, config, dictionary, name, trace);
            // An error is traced and the loop goes on, so one bad definition does not keep the
            // remaining indexes from being added. Positive codes are not traced.
            if (rc < 0) {
                TraceLine(trace, "      Error " + std::to_string(rc) + " occured : " +
                                     OdError(nullptr, nullptr, rc, 1));
                TraceLine(trace, "      ...continuing");
            }
            // The first error stays; a warning only until another code comes.
            if (rc != 0 && result >= 0) result = rc;
        }
    }

    int32_t hasExtent = 0;
    int rc = config->Get(OdKEY_HAS_EXTENT, hasExtent, classPath);
    if (rc == kConfigNotANumber) {
        unsigned short flag = 0;
        rc = config->Get(OdKEY_HAS_EXTENT, flag, classPath);
        hasExtent = flag;
    }
    // An absent or unreadable setting keeps the extent bit the description already has. With
    // classattr 7, hasExtent=1 gives 7 & ~4 = 3; with classattr 3, hasExtent=0 or 2 gives 3 | 4 =
    // 7.
    if (rc == 0) {
        TraceLine(trace, "  hasExtent=" + std::to_string(hasExtent));
        if (hasExtent == 1)
            cls.classattr = static_cast<uint16_t>(cls.classattr & ~kNoExtent);
        else
            cls.classattr |= kNoExtent;
    }
    return result;
}

// ---- writing -----------------------------------------------------------------------------------

// A section path of OdString names ended by an empty one.
class SectionPath {
public:
    SectionPath(std::initializer_list<OdString> names) : names(names) { this->names.emplace_back(); }
    // Takes the closing empty name off a copy and puts it back behind the new names: {S, D, ""}
    // with {C, N} becomes {S, D, C, N, ""}. The original is untouched, so one schema path serves
    // every index.
    SectionPath With(std::initializer_list<OdString> more) const {
        SectionPath longer(*this);
        longer.names.pop_back();
        for (const OdString& name : more) longer.names.push_back(name);
        longer.names.emplace_back();
        return longer;
    }
    // The pointer is valid only while this object lives. Calling it on the temporary that With
    // returns works inside one call expression, since the temporary lasts until that call is over.
    const OdString* Get() const { return names.data(); }

private:
    std::vector<OdString> names;
};

// Writes one index. It keeps references only, so the tree, path and definition must outlive it.
// Walk descends to the leaves and collects the dotted member path; Leaf writes the keys.
struct IndexWriter {
    OdConfigTree& tree;
    const SectionPath& indexPath;
    bool fulltext;
    const OdIdxDesc& definition;

    void Set(const char* key, const OdString& value, const SectionPath& path) const {
        tree.Set(OdString(key), value, path.Get());
    }

    void Leaf(OdIdxEntry& entry, const OdString& name, const OdString& memberPath) const {
        OdString members(memberPath);
        members += name;
        Set(OdKEY_MEMBERS, members, indexPath);
        if (fulltext) {
            // The fulltext switch comes from the first entry of the index, not from this leaf, so
            // the cast can give null. The service is then still written, but no parameters.
            OdIdxFulltextEntry* text = entry.AsIdxFulltextEntry();
            // The entry's own service wins; the one of the whole definition is used only when the
            // entry names none.
            const OdString& service =
                entry.serviceName.IsEmpty() ? definition.serviceName : entry.serviceName;
            Set(OdKEY_SERVICE, service, indexPath);
            Set(OdKEY_FULLTEXT, OdString("true"), indexPath);
            const OdParameterSet* parameters = text ? text->parameters : nullptr;
            const uint32_t count = parameters ? parameters->GetNum() : 0;
            for (uint32_t k = 0; k < count; ++k) {
                const OdString* key = nullptr;
                const OdString* value = nullptr;
                if (parameters->Element(k, key, value) == 0 && key && value)
                    tree.Set(*key, *value, indexPath.Get());
            }
            return;
        }
        // The collation belongs to one member and goes into a subsection named after its path,
        // below the members key. Uniqueness belongs to the whole index and goes into the index
        // section itself.
        if (entry.significance & OdIDX_COLLATE)
            Set(OdKEY_LEXICAL_ORDER, OdString("true"),
                indexPath.With({OdString(OdKEY_MEMBERS), members}));
        if (entry.significance & OdIDX_UNIQUE) Set(OdKEY_UNIQUE, OdString("true"), indexPath);
    }

    // A class entry adds its name and a dot before descending: "address" followed by the leaf
    // "city" is written as "address.city". Components of a compound entry start again with an
    // empty path, because each builds its own.
    void Walk(OdIdxEntry* entry, const OdString& memberPath) const {
        if (!entry) return;
        if (OdIdxClassEntry* cls = entry->AsIdxClassEntry()) {
            OdString inner(memberPath);
            inner += cls->membername;
            inner += OdString(".");
            Walk(cls->pSubEntry, inner);
        } else if (OdIdxCompoundEntry* compound = entry->AsIdxCompoundEntry()) {
            for (uint32_t k = 0; k < compound->components.GetNum(); ++k) {
                OdIdxEntry* component = nullptr;
                if (compound->components.Get(component, static_cast<long>(k), OdSTART) == 0)
                    Walk(component, OdString());
            }
        } else if (OdIdxMemberEntry* member = entry->AsIdxMemberEntry()) {
            Leaf(*entry, member->membername, memberPath);
        } else if (OdIdxFulltextEntry* text = entry->AsIdxFulltextEntry()) {
            Leaf(*entry, text->membername, memberPath);
        }
    }
};

int WritePersistentAttributes(OdMetaPersClass& cls, OdConfigTree& tree, OdClassDict& dict) {
    const bool trace = OdSchemaConfigValue(OdKEY_DEBUG, OdKEY_ATTRIBUTES) != 0;
    TraceLine(trace, "Writing attributes for " + Narrow(dict.GetLogicalName()) + "\\" +
                         Narrow(cls.GetTypeName()));
    std::vector<OdIndexDesc*> indexes;
    OdIndexDesc* index = nullptr;
    for (int rc = cls.GetIdxDesc(index, 0, OdSTART); rc == 0; rc = cls.GetIdxDesc(index, 1, OdCURRENT))
        if (index) indexes.push_back(index);
    // A class without indexes writes nothing at all, not even an empty useIndexes.
    if (indexes.empty()) return 0;

    const SectionPath schema{OdString(OdKEY_SCHEMATA), dict.GetLogicalName()};
    OdString names;
    for (size_t k = 0; k < indexes.size(); ++k) {
        if (k > 0) names += OdString(",");
        names += indexes[k]->indexname;
    }
    tree.Set(OdString(OdKEY_USE_INDEXES), names,
             schema.With({OdString(OdKEY_CLASSES), cls.GetTypeName()}).Get());

    for (OdIndexDesc* described : indexes) {
        OdIdxDesc* definition = described->GetDesc();
        OdIdxEntry* first = nullptr;
        // Only the first entry is taken, since an index of several parts keeps them inside one
        // compound entry, which Walk opens.
        if (!definition || definition->GetIdxEntry(first, 0, OdSTART) != 0 || !first) continue;
        const SectionPath indexPath = schema.With({OdString(OdKEY_INDEXES), described->indexname});
        const IndexWriter writer{tree, indexPath, first->AsIdxFulltextEntry() != nullptr,
                                 *definition};
        writer.Walk(first, OdString());
    }
    return 0;
}

}  // namespace

// Passing null returns to the definitions of the configuration.
void OdSetIndexDefinitionReader(OdIndexDefinitionReader reader) { indexReader.store(reader); }

OdIndexDefinitionReader OdGetIndexDefinitionReader() { return indexReader.load(); }

int OdMetaType::ReadAttributes(OdConfig* config, OdClassDict* dict) {
    OdMetaPersClass* cls = AsMetaPersClass();
    // Missing arguments answer 0 just like a class without attributes, so the caller cannot tell
    // the two apart.
    if (!config || !dict || !cls) return 0;
    return ReadPersistentAttributes(*cls, config, dict);
}

int OdMetaType::WriteAttributes(OdConfigTree* tree, OdClassDict* dict) {
    OdMetaPersClass* cls = AsMetaPersClass();
    if (!tree || !dict || !cls) return 0;
    return WritePersistentAttributes(*cls, *tree, *dict);
}
