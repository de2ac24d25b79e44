// The query engine, its parse driver, the typed result and the module information.
#include <odquery/odoql.h>

#include <odquery/odoqlanalyser.h>
#include <odquery/odoqlconsole.h>
#include <odquery/odoqlerror.h>
#include <odquery/odoqlhandle.h>
#include <odquery/odoqlparse.h>
#include <odquery/odoqltree.h>
#include <odquery/odoqltypesys.h>
#include <odquery/odoqlvalue.h>

#include <odcore/odbase.h>
#include <odcore/odclassdict.h>
#include <odcore/odconfigstore.h>
#include <odcore/odinit.h>

#include <memory>
#include <mutex>
#include <string>

namespace {

// Runs an OQL query from text to typed result and reports details of the module. The engine owns
// the type system, error manager, tree, parser and analyser, which share the same tree and error
// list. A query clears the old errors and types, checks that the database is open, parses the text
// into the tree and, if no error was recorded, lets the analyser produce a handle. That handle is
// wrapped in a result object which owns it and forwards questions to it.
constexpr int kNoDatabase = -3006;
constexpr int kNotConvertible = -3072;
// Text already in this code set skips the conversion step in Parse.
constexpr uint8_t kUnicodeCodeSet = 253;
// GETODOQLINFO hands out this number and the text below side by side, so they have to change
// together.
constexpr uint32_t kModuleVersion = 200;
const char* const kModuleVersionText = "2.0";

}  // namespace

// ---- typed result -------------------------------------------------------------------------------

OdOqlResult::OdOqlResult(OdOqlHandle* handle) : Handle(handle) {}
// The result owns its handle, so a handle may be given to one result at most.
OdOqlResult::~OdOqlResult() { delete Handle; }

void OdOqlResult::AutoDeleteResultValue(uint16_t on) {
    if (Handle) Handle->AutoDeleteResultValue(on);
}
// Here and in the methods below a result without a handle is allowed: Print gives -1, casts give
// null and the tests give 0.
int OdOqlResult::Print(OdOqlConsole& console) { return Handle ? Handle->Print(console) : -1; }
OdObject* OdOqlResult::cast2OdObject() { return Handle ? Handle->cast2OdObject() : nullptr; }
OdOnDemand* OdOqlResult::cast2OdOnDemand() { return Handle ? Handle->cast2OdOnDemand() : nullptr; }
OdObjectSet* OdOqlResult::cast2OdObjectSet() {
    return Handle ? Handle->cast2OdObjectSet() : nullptr;
}
OdAllSet* OdOqlResult::cast2OdAllSet() { return Handle ? Handle->cast2OdAllSet() : nullptr; }
OdSet* OdOqlResult::cast2OdSet() { return Handle ? Handle->cast2OdSet() : nullptr; }
OdOnDemandSet* OdOqlResult::cast2OdOnDemandSet() {
    return Handle ? Handle->cast2OdOnDemandSet() : nullptr;
}
void* OdOqlResult::GetVoidPtr() { return Handle ? Handle->GetVoidPtr() : nullptr; }
uint16_t OdOqlResult::isOdObject() { return Handle ? Handle->isOdObject() : 0; }
uint16_t OdOqlResult::isOdOnDemand() { return Handle ? Handle->isOdOnDemand() : 0; }
uint16_t OdOqlResult::isOdObjectSet() { return Handle ? Handle->isOdObjectSet() : 0; }
uint16_t OdOqlResult::isOdAllSet() { return Handle ? Handle->isOdAllSet() : 0; }
uint16_t OdOqlResult::isOdSet() { return Handle ? Handle->isOdSet() : 0; }
uint16_t OdOqlResult::isOdOnDemandSet() { return Handle ? Handle->isOdOnDemandSet() : 0; }
uint16_t OdOqlResult::isBaseType() { return Handle ? Handle->isBaseType() : 0; }
uint16_t OdOqlResult::isCollection() { return Handle ? Handle->isCollection() : 0; }
uint16_t OdOqlResult::isNonPersistentObject() {
    return Handle ? Handle->isNonPersistentObject() : 0;
}
OdMetaType* OdOqlResult::GetDesc() { return Handle ? Handle->GetDesc() : nullptr; }
// Without a handle the answer is 100, not 0 as in the tests above.
char OdOqlResult::GetTypeId() { return Handle ? Handle->GetTypeId() : 100; }

// ---- parse driver -------------------------------------------------------------------------------

OdOqlParser::OdOqlParser(OdOqlTree* tree, OdOqlTypeSys* typeSys, OdOqlErrorMgr* errorMgr)
    : Tree(tree), TypeSys(typeSys), ErrorMgr(errorMgr) {}

// Because the tree is reset here, it must still exist when the parser is destroyed.
OdOqlParser::~OdOqlParser() {
    if (Tree) Tree->Reset();
}

int OdOqlParser::Parse(const OdString& text, const char* className) {
    const uint8_t codeSet = text.GetCodeSet();
    // Text with code set 0 goes to the parser byte for byte, and a null buffer is parsed as an
    // empty query.
    if (codeSet == 0) return Parse(text.StrGet() ? text.StrGet() : "", className);
    if (Tree) {
        Tree->CodeSet = codeSet;
        Tree->Language = text.GetLanguage();
        Tree->HasCodeSet = 1;
    }
    // A copy is converted: the caller's string keeps its code set.
    OdString unicode(text);
    if (codeSet != kUnicodeCodeSet) unicode.SetCodeSet(kUnicodeCodeSet);
    char* utf8 = nullptr;
    int32_t size = 0;
    if (StringToUtf8(unicode, utf8, size) < 0) {
        // The pointer starts as null, so this delete is correct whether or not the conversion had
        // allocated a buffer before it failed.
        delete[] utf8;
        return kNotConvertible;
    }
    // The buffer is freed right after parsing, so the tree must not keep pointers into it.
    const int result = Parse(utf8, className);
    delete[] utf8;
    return result;
}

int OdOqlParser::Parse(const char* utf8, const char* className) {
    if (!Tree) return OdOqlParseText(utf8, Tree);
    // The nodes of the previous query go before the new text is parsed. The class name is set
    // after the reset, so that it belongs to the new parse; an empty one counts as none.
    Tree->Reset();
    if (className && *className) Tree->SetThisClass(className);
    return OdOqlParseText(utf8, Tree);
}

// ---- debug options ------------------------------------------------------------------------------

uint32_t ReadOqlDebugOptions() {
    // Each link from the root cell to the configuration may be null, and then all debug output is
    // off.
    OdRoot** cell = OdRoot::RootCell();
    OdRoot* root = cell ? *cell : nullptr;
    OdConfigStore* config = root ? root->GetConfig() : nullptr;
    if (!config) return 0;
    // The names are made once: the keys are read at every query.
    static const OdString section[2] = {OdString("debug"), OdString()};
    struct Key {
        OdString name;
        uint32_t bit;
    };
    static const Key keys[] = {{OdString("oqlTree"), OdOQL_DEBUG_TREE},
                               {OdString("oqlTypes"), OdOQL_DEBUG_TYPES},
                               {OdString("oqlPathExpressions"), OdOQL_DEBUG_PATHS}};
    uint32_t options = 0;
    for (const Key& key : keys) {
        // The value starts at 0 for each key, so a key that the lookup leaves untouched counts as
        // off. Any other value, negative ones included, sets the bit: with oqlTree at 1 and
        // oqlPathExpressions at 5 the result is OdOQL_DEBUG_TREE | OdOQL_DEBUG_PATHS.
        int32_t value = 0;
        config->Get(key.name, value, section);
        if (value != 0) options |= key.bit;
    }
    return options;
}

// ---- engine -------------------------------------------------------------------------------------

OdOql::OdOql(OdBase* database)
    : Base(database),
      Dictionary(database ? database->GetDictionary() : nullptr),
      TypeSys(new OdOqlTypeSys),
      Tree(nullptr),
      Parser(nullptr),
      Analyser(nullptr),
      ErrorMgr(new OdOqlErrorMgr) {
    // These three are built in the body because they take the type system and error manager, which
    // the initialiser list has to create first.
    Tree = new OdOqlTree(Base, TypeSys, ErrorMgr);
    Parser = new OdOqlParser(Tree, TypeSys, ErrorMgr);
    Analyser = new OdOqlAnalyser(Base, Tree, TypeSys, ErrorMgr, 1);
}

OdOql::~OdOql() {
    // The parser goes first because its destructor still resets the tree.
    delete Parser;
    // The analyser's creator and the handles the tree's names hold refer to each other's lists:
    // the names go first, while the creator still stands.
    delete Tree;
    delete Analyser;
    delete ErrorMgr;
    delete TypeSys;
}

// Returns 0 or the code of the first failure. The result is assigned only when the analyser
// delivers a handle; otherwise the caller's pointer keeps its old value, so it should be null
// beforehand. The caller owns the new object.
int OdOql::Query(const OdString& text, OdOqlResult*& result) {
    ErrorMgr->Clear();
    int code = 0;
    // An unusable database does not end the call at once: the code stays set, which skips parsing
    // and analysis, while the cleanup below still runs.
    if (!Base || Base->GetState() != OdOPENED || !Dictionary ||
        Dictionary->GetState() != OdOPENED) {
        ErrorMgr->AddError(kNoDatabase, OdString("no ODAX database opened"));
        code = kNoDatabase;
    }
    TypeSys->ClearQueryTypes();
    const uint32_t options = ReadOqlDebugOptions();
    // Declared before the console that is built on it, so it is destroyed after that console.
    std::unique_ptr<_OdOqlConsole> impl;
    std::unique_ptr<OdOqlConsole> console;
    if (options != 0) {
        impl = std::make_unique<_OdOqlConsole>();
        console = std::make_unique<OdOqlConsole>(impl.get());
        Tree->Console = console.get();
        Tree->DebugFlags = options;
    }
    if (code == 0) code = Parser->Parse(text, nullptr);
    // The recorded errors outrank the parser's return value, so a parse that returns 0 but left a
    // message still stops the query here.
    if (ErrorMgr->GetCount() > 0) code = ErrorMgr->FirstCode();
    // The dumps come before the analysis and do not depend on the code, so the tree of a failed
    // parse can be inspected too.
    if (console) {
        if (options & OdOQL_DEBUG_TREE) Tree->Print(*console);
        if (options & OdOQL_DEBUG_TYPES) TypeSys->PrintOn(*console);
    }
    if (code == 0) {
        Analyser->Reset();
        Analyser->SetTree(Tree);
        Analyser->SetResultKind(0);
        OdOqlHandle* slot = nullptr;
        code = Analyser->Run(&slot, nullptr);
        // Tested apart from the code: the analyser may deliver a handle along with an error, and
        // the caller then receives both.
        if (slot) {
            slot->ReleaseAssociation();
            result = new OdOqlResult(slot);
        }
    }
    if (console) {
        // The tree outlives this call but the console does not, so the borrowed pointer has to be
        // cleared before returning.
        Tree->Console = nullptr;
        Tree->DebugFlags = 0;
    }
    return code;
}

// The caller's string is returned by reference, and without an error manager it comes back
// unchanged.
OdString& OdOql::GetOqlErrMsg(OdString& text) {
    return ErrorMgr ? ErrorMgr->GetOqlErrMsg(text) : text;
}

OdString& OdOql::GetOqlErrMsg(OdString& text, const OdString& where) {
    return ErrorMgr ? ErrorMgr->GetOqlErrMsg(text, where) : text;
}

// ---- module information -------------------------------------------------------------------------

extern "C" void GETODOQLINFO(const char** compiler, uint32_t* version, const char** moduleText,
                             const char** buildDate, const char** moduleName) {
    static std::mutex guard;
    static std::string text;
    if (compiler) *compiler = "GNU C++ " __VERSION__;
    if (version) *version = kModuleVersion;
    if (moduleText) {
        // The static string is rebuilt on each request, and the lock keeps two threads from
        // assigning it at once.
        std::lock_guard<std::mutex> lock(guard);
        text = std::string("ODAX OQL ") + kModuleVersionText;
        *moduleText = text.c_str();
    }
    if (buildDate) *buildDate = __DATE__;
    if (moduleName) *moduleName = "odquery";
}
