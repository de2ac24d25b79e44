// Names and literals while a query is typed: class extents, members used without a path,
// comparison options, and literals that must have the text form of the type they are compared
// with.
#include <odquery/odoqlerror.h>
#include <odquery/odoqlformat.h>
#include <odquery/odoqltree.h>
#include <odquery/odoqltype.h>
#include <odquery/odoqltypesys.h>
#include <odquery/odoqlvalue.h>
#include <odquery/odsymtab.h>

#include <odcore/odclassdict.h>
#include <odtypes/odtypemgr.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "oqlnode.h"
#include "oqltext.h"

namespace {

std::string Upper(std::string text) {
    // The cast to unsigned char is needed because toupper is undefined for negative char values,
    // which bytes above 127 can be.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

using oqlnode::TypeOf;

// Compares pointers, so it relies on Basic returning the same object for an id each time.
bool IsUndefinedOrError(OdOqlType* type) {
    return !type || type == OdOqlStaticTypes::Basic(OdOQL_UNKNOWN) ||
           type == OdOqlStaticTypes::Basic(OdOQL_TYPEERROR);
}

bool IsCharType(OdOqlType* type) { return type && type->IsBasic() && type->GetId() == OdOQL_CHAR; }

// The text a literal operand was written with: a string's (or a bound string's) contents, an
// integer's or floating-point number's digits, a character's character. False for other nodes.
bool LiteralText(OdOqlTreeNode* node, std::string& text) {
    if (!node || !node->Symbol) return false;
    OdOqlValue* value = node->Symbol->GetValue();
    // The value is tried before the node kind, so a node of any kind that carries a string value
    // counts as a literal.
    if (auto* s = dynamic_cast<OdOqlStringValue*>(value)) {
        text = OqlBytes(s->GetText());
        return true;
    }
    const char* tag = node->Symbol->GetTag();
    if (!tag) return false;
    switch (node->Kind) {
        case OdNK_INT:
        case OdNK_FLOAT:
            text = tag;
            return true;
        case OdNK_CHAR:
            // The tag includes its quotes: 'a' has three characters and yields a, while an empty
            // pair has two and is refused.
            if (std::string(tag).size() < 3) return false;
            text = std::string(tag).substr(1, std::string(tag).size() - 2);
            return true;
        default:
            return false;
    }
}

// The comparison options: (short name, long name, bit); the bit 0 marks the full-text option.
struct OptionName {
    const char* name;
    uint16_t bit;
    bool fullText;
};
// Names must be in upper case here, because ReadOptions raises the written option to upper case
// and then compares exactly.
const OptionName kOptions[] = {
    {"FT", 0, true},
    {"FULLTEXT", 0, true},
    {"CI", OdOQL_OPT_IGNORE_CASE, false},
    {"IC", OdOQL_OPT_IGNORE_CASE, false},
    {"IGNORECASE", OdOQL_OPT_IGNORE_CASE, false},
    {"CASEINSENSITIVE", OdOQL_OPT_IGNORE_CASE, false},
    {"IW", OdOQL_OPT_IGNORE_WILDCARDS, false},
    {"IGNOREWILDCARDS", OdOQL_OPT_IGNORE_WILDCARDS, false},
    {"IS", OdOQL_OPT_IGNORE_WHITESPACE, false},
    {"IGNOREWHITESPACE", OdOQL_OPT_IGNORE_WHITESPACE, false},
    {"ID", OdOQL_OPT_IGNORE_DIACRITICS, false},
    {"IGNOREDIACRITICS", OdOQL_OPT_IGNORE_DIACRITICS, false},
    {"IY", OdOQL_OPT_IGNORE_SYMBOLS, false},
    {"IGNORESYMBOLS", OdOQL_OPT_IGNORE_SYMBOLS, false},
};

}  // namespace

OdTypeMgr* OdOqlTree::Types() const {
    return TypeMgr ? TypeMgr : OdTypeMgr::DefaultTypeMgr(nullptr);
}

// ---- extents and free members -------------------------------------------------------------------

int OdOqlTree::ResolveExtent(OdOqlTreeNode* node) {
    OdOqlType* type = TypeOf(node);
    // A type that already has an element type is taken as resolved, and nothing on the symbol
    // changes.
    if (type && type->GetBaseType(0)) return 0;
    if (!node || !node->Symbol || !node->Symbol->GetTag() || !Dictionary || !SymTab) return -1;
    const std::string name = node->Symbol->GetTag();

    OdString className;
    const int answer =
        Dictionary->GetODAXClassName(OdString(name.c_str()), OdString("OdExtentKey"), className);
    if (answer != 0) {
        // The suffix rule: a name ending in "EXTENT" (any case) names the extent of the class
        // before it. A name with an at sign stands for no extent this way.
        const std::string upper = Upper(name);
        // The first match must also be the end of the name. For PersonExtent the suffix is found
        // at 6 and 6 + 6 is the length 12, so the class is Person, in the case it was written.
        // PersonExtents has length 13 and returns the dictionary's answer.
        const std::size_t suffix = upper.find("EXTENT");
        if (upper.find('@') != std::string::npos || suffix == std::string::npos ||
            upper.size() != suffix + 6)
            return answer;
        className = OdString(name.substr(0, suffix).c_str());
    }

    const std::string cls = OqlBytes(className);
    OdOqlType* classType = nullptr;
    OdSymbol* existing = SymTab->Find(cls.c_str(), 0);
    // A symbol of this name that is no class, such as a variable, does not serve as the type. It
    // still counts as existing, so the removal after the look-up leaves it in place.
    if (existing && existing->GetType() && existing->GetType()->IsClass()) {
        classType = existing->GetType();
    } else {
        FindClassSymbol(cls.c_str(), &classType);
        // The class's own name gets no symbol from this look-up.
        if (!existing && SymTab->Find(cls.c_str(), 0)) SymTab->Remove(cls.c_str(), 0);
    }
    if (classType && TypeSys) {
        // An extent is typed as a bag of its class, which gives it the element type tested at the
        // top on a later call.
        if (OdOqlType* bag = TypeSys->NewBag(classType)) node->Symbol->SetType(bag);
    }
    // The flag needs a known type, but the return value does not: 0 says that the name stands for
    // an extent, even if its class could not be found.
    if (!IsUndefinedOrError(node->Symbol->GetType())) node->Symbol->ExtentFlag = 1;
    return 0;
}

int OdOqlTree::ResolveFreeMember(OdOqlTreeNode* identifier) {
    // Returns 0 once a type was found and 1 otherwise. The sources are tried in order: declared
    // variables, defined extents, then the class symbols of the table. The first owner with such a
    // member wins, and further matches are not looked for.
    if (!identifier || !identifier->Symbol || !identifier->Symbol->GetTag()) return 1;
    const char* name = identifier->Symbol->GetTag();
    // Sets the type on a hit only, so failed attempts leave the identifier as it was.
    auto take = [&](OdOqlType* owner) {
        OdOqlType* member = owner ? owner->GetMemberType(name) : nullptr;
        if (member) identifier->Symbol->SetType(member);
        return member != nullptr;
    };
    for (int32_t i = 0; i < NodeCount; ++i) {
        OdOqlTreeNode* node = Nodes[i];
        if (node->Kind != OdNK_VARIABLE_DECL) continue;
        OdOqlType* declared = TypeOf(node->GetChild(0));
        OdOqlType* owner = nullptr;
        // A variable may be declared as a class or as a collection; for a collection the member is
        // sought in its element type.
        if (declared && declared->IsClass())
            owner = declared;
        else if (declared && declared->IsCollection())
            owner = declared->GetBaseType(0);
        if (owner && take(owner)) return 0;
    }
    for (int32_t i = 0; i < NodeCount; ++i) {
        OdOqlTreeNode* node = Nodes[i];
        if (node->Kind != OdNK_DEFINE_EXTENT) continue;
        OdOqlType* owner = TypeOf(node->GetChild(1));
        if (owner && owner->IsClass() && take(owner)) return 0;
    }
    if (SymTab) {
        // Passing null starts the walk, and a null symbol ends it.
        for (OdSymbol* s = SymTab->NextClassSymbol(nullptr); s; s = SymTab->NextClassSymbol(s))
            if (take(s->GetType())) return 0;
    }
    return 1;
}

// ---- comparison options -------------------------------------------------------------------------

int OdOqlTree::ReadOptions(OdOqlTreeNode* list, int kind) {
    // The list nests to the left: with two children, child 0 is the list of the preceding options
    // and child 1 the last option; with one child, that child is the option. The return value is
    // the comparison kind, while the option bits collect on the list nodes.
    if (!list) return kind;
    OdOqlTreeNode* first = list->GetChild(0);
    OdOqlTreeNode* option = first;
    if (list->GetChildCount() >= 2) {
        kind = ReadOptions(first, kind);
        option = list->GetChild(1);
    }
    // Full text overrides the rest: once an inner list has chosen it, this node gathers no bits.
    if (kind == OdNK_EQUAL_FT) return OdNK_EQUAL_FT;
    if (option && option->Symbol && option->Symbol->GetTag()) {
        const std::string name = Upper(option->Symbol->GetTag());
        // An unknown name falls through the loop without a match and changes nothing.
        for (const OptionName& o : kOptions) {
            if (name != o.name) continue;
            if (o.fullText) return OdNK_EQUAL_FT;
            list->Options |= o.bit;
            break;
        }
    }
    // Carries the bits upward, so the outermost list holds the union. For CI followed by IW, the
    // inner list has the case bit and the outer one ends with both.
    if (first) list->Options |= first->Options;
    return kind;
}

// ---- literal checks -----------------------------------------------------------------------------

int OdOqlTree::CheckComparedLiteral(OdOqlTreeNode* a, OdOqlTreeNode* b) {
    OdOqlType* ta = TypeOf(a);
    OdOqlType* tb = TypeOf(b);
    // Here 0 also means that there was nothing to check; only a literal in the wrong form gives an
    // error.
    if (!ta || !tb || (!ta->IsString() && !tb->IsString())) return 0;
    std::string text;
    // The other side sets the form only if it is no literal itself, is not numeric, and is a value
    // class or a character. Two literals are therefore not checked against each other.
    auto target = [&](OdOqlType* t, OdOqlTreeNode* other) {
        std::string ignored;
        return !LiteralText(other, ignored) && !t->IsNumeric() && (t->IsValueClass() || IsCharType(t));
    };
    OdOqlTreeNode* literal = nullptr;
    OdOqlType* type = nullptr;
    if (ta->IsString() && target(tb, b)) {
        literal = a;
        type = tb;
    } else if (tb->IsString() && target(ta, a)) {
        literal = b;
        type = ta;
    }
    // A string operand that is not a literal, such as a member path, has no text to check yet.
    if (!literal || !LiteralText(literal, text)) return 0;
    return CheckLiteral(text.c_str(), literal, type);
}

int OdOqlTree::CheckConstructedLiteral(OdOqlTreeNode* a, OdOqlTreeNode* b) {
    auto valued = [](OdOqlType* t) {
        return t && (t->IsValueClass() || t->IsNumeric() || IsCharType(t) || t->IsString());
    };
    // In this method 1 means that the check does not apply; 0 and -1 come from CheckLiteral.
    if (!valued(TypeOf(a)) && !valued(TypeOf(b))) return 1;
    // If both operands are constructors, only the right one is checked.
    OdOqlTreeNode* c = b && b->Kind == OdNK_CREATE ? b : (a && a->Kind == OdNK_CREATE ? a : nullptr);
    if (!c || !c->Symbol || c->GetChildCount() != 2) return 1;
    OdOqlType* type = c->Symbol->GetType();
    OdOqlTreeNode* nameLeaf = c->GetChild(0);
    OdOqlTreeNode* list = c->GetChild(1);
    if (!nameLeaf || !nameLeaf->Symbol || !list) return 1;

    std::string newName = c->Symbol->GetTag() ? c->Symbol->GetTag() : "";
    newName += " ";
    newName += nameLeaf->Symbol->GetTag() ? nameLeaf->Symbol->GetTag() : "";
    newName += "(";
    std::string value;
    OdOqlType* listType = TypeOf(list);
    // A single string argument is taken as the complete value and is not fitted into the format.
    if (listType && listType->IsString()) {
        std::string text;
        LiteralText(list->GetChild(0), text);
        value = text;
        newName += text;
    } else {
        char typeId = OdOQL_NO_TYPE_ID;
        if (OdOqlStaticTypes::GetTypeIdOf(type, typeId) != 0) return 1;
        OdString formatText;
        if (OdOqlStaticTypes::GetFormatForType(typeId, formatText) != 0) {
            OdTypeMgr* types = Types();
            // The manager's exchange format steps in when the type has no format of its own.
            const char* f = types && OdTypeMgr::IsValidType(typeId) ? types->ExchangeFormat(typeId, nullptr)
                                                                     : nullptr;
            formatText = OdString(f ? f : "");
        }
        std::string format = OqlBytes(formatText);
        // There must be one argument for each directive, or the merge below would not line up.
        if (OdOqlFormat::CountDirectives(OdString(format.c_str())) != list->GetChildCount()) return 1;
        for (int32_t i = 0; i < list->GetChildCount(); ++i) {
            std::string s;
            LiteralText(list->GetChild(i), s);
            newName += s;
            newName += ", ";
            // A one-digit date or time part gets a leading zero, because CheckLiteral compares the
            // printed text exactly. The new tag keeps the digit as written.
            if (type->IsDateTime() && s.size() == 1 && std::isdigit(static_cast<unsigned char>(s[0])))
                s = "0" + s;
            // Replaces the next directive, taken as two characters, by the argument and copies the
            // text before it. With the format %m/%d/%Y and the arguments 5, 12 and 1999, value
            // grows from 05 to 05/12 to 05/12/1999.
            const std::size_t percent = format.find('%');
            if (percent != std::string::npos) {
                value += format.substr(0, percent);
                format.erase(0, std::min(format.size(), percent + 2));
            }
            value += s;
        }
        // What remains is the text after the last directive, such as a closing bracket.
        value += format;
    }
    newName += ")";
    // The tag changes before the check, so it holds the full constructor text even when the
    // literal is refused.
    c->Symbol->SetTag(newName.c_str());
    return CheckLiteral(value.c_str(), c, type);
}

// Checks a literal by a round trip: the text is scanned into the type, printed again in the same
// format and compared with the original. If the format prints 05/12/1999, the text 5/12/1999 is
// refused although it may scan to the same day. Returns 0 when the texts agree, 1 when no check
// was possible and -1 when the literal is wrong.
int OdOqlTree::CheckLiteral(const char* text, OdOqlTreeNode* node, OdOqlType* type) {
    if (!node) return 1;
    LiteralChecked = 1;
    if (!type) type = TypeOf(node);
    char typeId = OdOQL_NO_TYPE_ID;
    if (!type || OdOqlStaticTypes::GetTypeIdOf(type, typeId) != 0 || !node->Symbol) return 1;
    OdTypeMgr* types = Types();
    if (!types || !OdTypeMgr::IsValidType(typeId)) return 1;
    // From here on, each way out must delete this buffer through the same manager.
    void* scanned = types->Create(typeId, 1);
    if (!scanned) return 1;

    OdString formatText;
    const bool ownFormat = OdOqlStaticTypes::GetFormatForType(typeId, formatText) == 0;
    const std::string format = ownFormat ? OqlBytes(formatText) : std::string();
    // Points into format, which must therefore stay alive and unchanged until the printing is
    // done.
    const char* f = ownFormat ? format.c_str() : nullptr;
    const std::string literal = text ? text : "";
    OdString in;
    // A literal longer than a string holds would scan as an empty text and pass.
    if (in.Assign(literal.c_str()) == OdString::OdSTRING_TOO_LONG) {
        types->Delete(typeId, scanned, 1);
        if (ErrorMgr)
            ErrorMgr->AddError(OdString::OdSTRING_TOO_LONG, OdString("string literal too long"));
        return -1;
    }
    // The result of the scan is not looked at; a text that scans badly is caught when the printed
    // form differs.
    types->ScanFromOdString(typeId, scanned, in, f, 1);
    OdString printed;
    types->PrintToOdString(typeId, printed, scanned, f, 1);

    if (printed.Compare(OdString(literal.c_str())) == 0) {
        // On success the literal takes the type it was compared with, and its value becomes the
        // scanned one instead of the text.
        node->Symbol->SetType(type);
        if (type->IsString())
            node->Symbol->SetValue(new OdOqlStringValue(OdString(literal.c_str())));
        else
            node->Symbol->SetValue(new OdOqlDirectValue(scanned, types->MemLenGet(typeId, 1)));
        // Deleted only now, because the direct value is built from this buffer.
        types->Delete(typeId, scanned, 1);
        return 0;
    }
    types->Delete(typeId, scanned, 1);

    std::string message = "wrong format of \"" + literal + "\". Please use the format ";
    if (ownFormat) {
        message += format;
    } else {
        const char* exchange = types->ExchangeFormat(typeId, nullptr);
        message += exchange ? exchange : "";
    }
    message += " Please take care of parentheses and blanks.";
    // The error manager is optional; without one the failure shows in the return value alone.
    if (ErrorMgr) ErrorMgr->AddError(OdOQL_ERR_SYNTAX, OdString(message.c_str()));
    return -1;
}

// The match is case-sensitive, and type is written only when 0 is returned.
int OdOqlTree::FindBasicType(const char* name, OdOqlType*& type) {
    OdTypeMgr* types = Types();
    if (!name || !types) return 1;
    std::string wanted = name;
    // An alias names a type of the manager; a few rounds are enough for any chain of aliases.
    for (int round = 0; round < 4; ++round) {
        // Ids are tried from 0 up to the first invalid one, so the scan relies on valid ids being
        // contiguous.
        for (int id = 0; OdTypeMgr::IsValidType(static_cast<char>(id)); ++id) {
            const char* typeName = types->NameGet(static_cast<char>(id));
            if (typeName && wanted == typeName) {
                OdOqlType* found = nullptr;
                // A matching name without a static type does not end the search; the remaining ids
                // and then the aliases are still tried.
                if (OdOqlStaticTypes::GetTypeOf(static_cast<char>(id), found) == 0 && found) {
                    type = found;
                    return 0;
                }
            }
        }
        OdString alias(wanted.c_str());
        // No alias means the name is unknown. Otherwise the next round looks up the translated
        // name; the bound on rounds also ends a circle of aliases, with 1 as the answer.
        if (OdOqlStaticTypes::TranslateTypeName(alias) != 0) return 1;
        wanted = OqlBytes(alias);
    }
    return 1;
}
