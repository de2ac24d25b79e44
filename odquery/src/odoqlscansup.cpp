// The scanner's state and the leaves of its tokens.
#include "odoqlscansup.h"

#include <odquery/odoqlerror.h>
#include <odquery/odoqltree.h>
#include <odquery/odoqltype.h>
#include <odquery/odoqltypesys.h>
#include <odquery/odoqlvalue.h>
#include <odquery/odsymtab.h>

#include <odtypes/odtypemgr.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The process-wide scanner state (used inside the library's critical section only).
const char* g_input = nullptr;
int32_t g_line = 1;
std::string g_lineText;
OdOqlTree* g_tree = nullptr;
OdOqlTreeNode* g_value = nullptr;

OdOqlType* Static(int32_t number) { return OdOqlStaticTypes::Basic(number); }

OdOqlTreeNode* MakeLeaf(int32_t kind, const char* name, OdOqlType* type) {
    return g_tree ? g_tree->NewLeaf(kind, name, type) : nullptr;
}

// Whether the leaf's symbol still wants a value: one without data counts as none.
bool NeedsValue(OdOqlTreeNode* leaf) {
    if (!leaf || !leaf->Symbol) return false;
    OdOqlValue* value = leaf->Symbol->GetValue();
    return !value || !value->GetData();
}

void GiveValue(OdOqlTreeNode* leaf, OdOqlValue* value) {
    if (value) leaf->Symbol->SetValue(value);
}

int Leaf(int token, OdOqlTreeNode* leaf) {
    g_value = leaf;
    return token;
}

void AddError(int32_t code, const char* message);

// A literal longer than a string holds is reported (-2002) and gets no value: the query never
// runs with an emptied or cut text.
OdOqlValue* TooLong() {
    AddError(OdString::OdSTRING_TOO_LONG, "string literal too long");
    return nullptr;
}

// The text of a string literal's contents as the query's strings hold it: decoded from UTF-8
// when the query text came with a code set; null when it does not decode or does not fit.
OdOqlValue* StringValue(const std::string& contents) {
    if (g_tree && g_tree->HasCodeSet) {
        OdString text(OdOQL_UNICODE_CODESET, 0);
        const int32_t used = Utf8ToString(reinterpret_cast<const unsigned char*>(contents.data()),
                                          text, static_cast<int32_t>(contents.size()));
        if (used == OdString::OdSTRING_TOO_LONG) return TooLong();
        if (used < 0) return nullptr;
        text.SetCodeSet(g_tree->CodeSet);
        text.SetLanguage(g_tree->Language);
        return new OdOqlStringValue(text);
    }
    OdString text;
    if (text.Assign(contents.c_str()) == OdString::OdSTRING_TOO_LONG) return TooLong();
    return new OdOqlStringValue(text);
}

void AddError(int32_t code, const char* message) {
    if (g_tree && g_tree->GetErrorMgr())
        g_tree->GetErrorMgr()->AddError(code, OdOqlScanErrorText(message));
}

}  // namespace

// ---- state --------------------------------------------------------------------------------------

int odoqlinput(char* buffer, std::size_t size) {
    std::size_t n = 0;
    while (g_input && n < size && *g_input) buffer[n++] = *g_input++;
    return static_cast<int>(n);
}

void NewLine(const char* rest) {
    g_lineText = rest ? rest : "";
    ++g_line;
}

void OdOqlScanSetInput(const char* text) { g_input = text; }
void OdOqlScanResetLine() {
    g_line = 1;
    g_lineText.clear();
}
void OdOqlScanSetTree(OdOqlTree* tree) { g_tree = tree; }
OdOqlTree* OdOqlScanGetTree() { return g_tree; }
OdOqlTreeNode* OdOqlScanValue() { return g_value; }
int32_t OdOqlScanLineNumber() { return g_line; }
OdString OdOqlScanLineText() { return OdString(g_lineText.c_str()); }

void OdOqlScanBegin(const char* text, OdOqlTree* tree) {
    OdOqlScanEnd();
    g_input = text;
    g_tree = tree;
    g_line = 1;
    // A line text of an earlier query never stands for this one's first line.
    g_lineText.clear();
}

void ForgetScan() {
    g_input = nullptr;
    g_tree = nullptr;
    g_value = nullptr;
}

void OdOqlScanFatal(const char* message) {
    // The generator's messages name its routines without the scanner's prefix.
    std::string text = message ? message : "";
    const std::string plain = "yy_create_buffer";
    const std::size_t at = text.find(plain);
    if (at != std::string::npos) text.replace(at, plain.size(), "odoql_create_buffer");
    std::fprintf(stderr, "%s\n", text.c_str());
    std::exit(2);
}

namespace {

// At most limit bytes of part, marked with "..." when cut.
std::string Shortened(const std::string& part, std::size_t limit) {
    return part.size() <= limit ? part : part.substr(0, limit) + "...";
}

std::string ErrorText(const char* message, const std::string& token, const std::string& line) {
    std::string text = message ? message : "";
    text += " at token '";
    text += token;
    text += "' in line: \n";
    text += std::to_string(g_line);
    text += ":\"";
    text += line;
    text += "\"";
    return text;
}

}  // namespace

OdString OdOqlScanErrorText(const char* message) {
    const std::string token = OdOqlScanTokenText();
    std::string text = ErrorText(message, token, g_lineText);
    OdString result;
    // A token or line too long for a message is shown by its start, so that the message is
    // never lost.
    if (result.Assign(text.c_str()) == OdString::OdSTRING_TOO_LONG) {
        constexpr std::size_t kShown = 200;
        text = ErrorText(message, Shortened(token, kShown), Shortened(g_lineText, kShown));
        result.Assign(text.c_str());
    }
    return result;
}

void ReportScanError(const char* message) { AddError(OdOQL_ERR_SCAN, message); }
void ReportParseError(const char* message) { AddError(OdOQL_ERR_SYNTAX, message); }

// ---- tokens -------------------------------------------------------------------------------------

int Bare(int token) { return Leaf(token, nullptr); }

int NilToken() { return Leaf(ODOQL_NIL, MakeLeaf(OdNK_NIL, "", Static(OdOQL_VOID))); }

int BooleanToken(int value) {
    OdOqlTreeNode* leaf = MakeLeaf(value ? OdNK_TRUE : OdNK_FALSE, value ? "true" : "false",
                                   Static(OdOQL_ODBOOLEAN));
    if (NeedsValue(leaf)) {
        const unsigned char byte = value ? 1 : 0;
        GiveValue(leaf, new OdOqlDirectValue(&byte, 1));
    }
    return Leaf(value ? ODOQL_TRUE : ODOQL_FALSE, leaf);
}

int ThisToken(const char* text) {
    return Leaf(ODOQL_THIS, MakeLeaf(OdNK_THIS, text, g_tree ? g_tree->GetThisType() : nullptr));
}

int IdentifierToken(const char* text) {
    return Leaf(ODOQL_IDENTIFIER, MakeLeaf(OdNK_ID, text, Static(OdOQL_UNKNOWN)));
}

int CharToken(const char* text, int length) {
    const bool wide = g_tree && g_tree->HasCodeSet;
    OdOqlTreeNode* leaf = MakeLeaf(OdNK_CHAR, text, Static(wide ? OdOQL_WORD : OdOQL_CHAR));
    if (NeedsValue(leaf)) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(text) + 1;
        if (wide) {
            char16_t c = 0;
            const int room = length - 2 < 10 ? length - 2 : 10;  // without the quotes
            if (DecodeChar(c, bytes, room) > 0) {
                const uint16_t unit = c;
                GiveValue(leaf, new OdOqlDirectValue(&unit, 2));
            }
        } else {
            GiveValue(leaf, new OdOqlDirectValue(bytes, 1));
        }
    }
    return Leaf(ODOQL_CHAR_LITERAL, leaf);
}

int FloatToken(const char* text) {
    OdOqlTreeNode* leaf = MakeLeaf(OdNK_FLOAT, text, Static(OdOQL_DOUBLE));
    if (NeedsValue(leaf)) {
        const double value = std::strtod(text, nullptr);
        GiveValue(leaf, new OdOqlDirectValue(&value, 8));
    }
    return Leaf(ODOQL_FLOAT_LITERAL, leaf);
}

namespace {

// The integer of a literal: through the type manager as a 64-bit integer (a leading 0x is hex,
// another leading 0 octal); the C library reads the same forms when no manager converts it.
uint64_t IntegerOf(const char* text) {
    OdTypeMgr* types = g_tree ? g_tree->GetTypeMgr() : nullptr;
    if (!types) types = OdTypeMgr::DefaultTypeMgr(nullptr);
    int64_t value = 0;
    if (types) {
        OdString in(text);
        if (types->ScanFromOdString(26, &value, in, nullptr, 1)) return static_cast<uint64_t>(value);
    }
    errno = 0;
    return std::strtoull(text, nullptr, 0);
}

}  // namespace

int IntToken(const char* text) {
    OdOqlTreeNode* leaf = nullptr;
    const uint64_t value = IntegerOf(text);
    // A hex or octal literal of 32 bits is a bit pattern and stays a long; a decimal one past
    // the long range is a 64-bit integer, never a negative long.
    const bool patterned = text && text[0] == '0' && text[1] != '\0';
    if ((value >> 32) == 0 && (patterned || value <= 0x7FFFFFFFu)) {
        leaf = MakeLeaf(OdNK_INT, text, Static(OdOQL_LONG));
        if (NeedsValue(leaf)) {
            const uint32_t low = static_cast<uint32_t>(value);
            GiveValue(leaf, new OdOqlDirectValue(&low, 4));
        }
    } else {
        leaf = MakeLeaf(OdNK_INT, text, Static(OdOQL_ODINT64));
        if (NeedsValue(leaf)) GiveValue(leaf, new OdOqlDirectValue(&value, 8));
    }
    return Leaf(ODOQL_INT_LITERAL, leaf);
}

namespace {

// Walks a string literal from its opening quote: the text with escaped quotes resolved (quotes
// kept), the bytes used, and whether a closing quote was found.
struct StringWalk {
    std::string work;
    int used = 0;
    bool closed = false;
};

StringWalk Walk(const char* text, int length) {
    StringWalk walk;
    if (length <= 0) return walk;
    walk.work += text[0];
    walk.used = 1;
    for (int i = 1; i < length; ++i) {
        const char c = text[i];
        const bool quoteNext = i + 1 < length && text[i + 1] == '"';
        const bool backslashNext = i + 1 < length && text[i + 1] == '\\';
        if (c == '\\' && quoteNext) {
            walk.work += '"';
            walk.used += 2;
            ++i;
        } else if (c == '"' && !backslashNext) {
            walk.work += '"';
            ++walk.used;
            walk.closed = true;
            break;
        } else {
            walk.work += c;
            ++walk.used;
        }
    }
    return walk;
}

}  // namespace

int StringLength(const char* text, int length) { return Walk(text, length).used; }

int StringToken(const char* text, int length) {
    const StringWalk walk = Walk(text, length);
    // A quote escaped at the very end leaves the literal open.
    if (!walk.closed) return UnterminatedToken(text, length);
    OdOqlTreeNode* leaf = MakeLeaf(OdNK_STRING, walk.work.c_str(), Static(OdOQL_STRING));
    if (NeedsValue(leaf))
        GiveValue(leaf, StringValue(walk.work.substr(1, walk.work.size() - 2)));
    return Leaf(ODOQL_STRING_LITERAL, leaf);
}

int UnterminatedToken(const char* text, int length) {
    ReportScanError("unterminated string");
    OdOqlTreeNode* leaf = MakeLeaf(OdNK_STRING, text, Static(OdOQL_STRING));
    if (NeedsValue(leaf) && length > 0) GiveValue(leaf, StringValue(std::string(text + 1, length - 1)));
    return Leaf(ODOQL_STRING_LITERAL, leaf);
}

int ParameterToken(const char* digits) {
    // The leaf is named with its dollar sign, so that a parameter never shares the symbol (and
    // so the value) of the integer literal of the same digits.
    std::string name = "$";
    name += digits;
    errno = 0;
    const long number = std::strtol(digits, nullptr, 10);
    const OdOqlBoundParameter* bound =
        g_tree && errno == 0 && number > 0 && number <= INT32_MAX
            ? g_tree->FindParameter(static_cast<int32_t>(number))
            : nullptr;
    if (!bound || !bound->Value) {
        std::string message = "no value bound to parameter " + name;
        AddError(OdOQL_ERR_PARAMETER_COUNT, message.c_str());
        return Leaf(ODOQL_PARAMETER, MakeLeaf(OdNK_ARGUMENT, name.c_str(), Static(OdOQL_UNKNOWN)));
    }
    OdOqlType* type = nullptr;
    if (OdOqlStaticTypes::GetTypeOf(bound->TypeId, type) != 0 || !type) type = Static(OdOQL_UNKNOWN);
    OdOqlTreeNode* leaf = MakeLeaf(OdNK_ARGUMENT, name.c_str(), type);
    if (NeedsValue(leaf)) GiveValue(leaf, OdOqlCopyValue(bound->Value));
    return Leaf(ODOQL_PARAMETER, leaf);
}
