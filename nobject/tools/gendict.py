#!/usr/bin/env python3
"""Generates the compiled side of the run dictionary "dict" from nobject/schema/dict.schema.

    gendict.py <schema file> <output header> <output source>

The header declares every class of the schema that is not a unit value (unit values are declared
by nobject/units.h): stored classes with their members, both constructors, identity, address
point and member-offset function; the reference, set, extent and query companions; the records
and floatLSet. The source defines all of it in one translation unit together with the factory
tables, the registration of the seven associations and the factories that describe the classes
to a dictionary, so that the identifiers are constructed in table order and destroyed in reverse.
A schema error stops the generator with a message naming the line; nothing is written then.
"""
import os
import re
import sys

BASIC = {
    # schema type: (C++ type, type code of the type manager)
    "int16": ("int16_t", "OdT_SHORT"),
    "uint16": ("uint16_t", "OdT_WORD"),
    "int32": ("int32_t", "OdT_LONG"),
    "uint32": ("uint32_t", "OdT_DWORD"),
    "float32": ("float", "OdT_FLOAT"),
    "float64": ("double", "OdT_DOUBLE"),
}
KINDS = {"persistent", "ondemand", "ondemandset", "indirectset", "unit", "record", "floatset"}
ENGINE_BASES = {"OdObject", "OdOnDemand", "OdOnDemandSet", "OdObjectSet", "OdLSet", "-"}


class SchemaError(Exception):
    pass


class Member:
    def __init__(self, name, kind, type_name, count, default, line):
        self.name = name
        self.kind = kind          # basic, string, ref, set, ptr, value
        self.type_name = type_name
        self.count = count        # array items, 0 for a single value
        self.default = default
        self.line = line


class Cls:
    def __init__(self, cid, version, name, kind, base, table, module, line):
        self.cid = cid
        self.version = version
        self.name = name
        self.kind = kind
        self.base = base
        self.table = table
        self.module = module
        self.line = line
        self.members = []


class Schema:
    def __init__(self):
        self.dictionary = None
        self.date = None
        self.classes = []
        self.by_name = {}
        self.extents = []
        self.queries = []
        self.queryops = []


def parse(path):
    schema = Schema()
    current = None
    with open(path, encoding="utf-8") as source:
        for number, raw in enumerate(source, 1):
            text = raw.split("#", 1)[0].strip()
            if not text:
                continue
            words = re.findall(r'"[^"]*"|\S+', text)
            where = f"{path}:{number}"
            head = words[0]
            if head == "dictionary":
                if len(words) != 3:
                    raise SchemaError(f"{where}: dictionary <name> \"<date time>\"")
                schema.dictionary = words[1]
                schema.date = words[2].strip('"')
            elif head == "class":
                if len(words) != 8:
                    raise SchemaError(f"{where}: class needs 7 fields")
                cid, version = int(words[1]), int(words[2])
                if words[4] not in KINDS:
                    raise SchemaError(f"{where}: unknown kind {words[4]}")
                current = Cls(cid, version, words[3], words[4], words[5], int(words[6]),
                              words[7], where)
                if current.name in schema.by_name:
                    raise SchemaError(f"{where}: class {current.name} twice")
                schema.classes.append(current)
                schema.by_name[current.name] = current
            elif head == "member":
                if current is None or current.kind not in ("persistent", "unit", "record"):
                    raise SchemaError(f"{where}: member outside a class that stores members")
                current.members.append(parse_member(words[1:], where))
            elif head == "extent":
                schema.extents.append((words[1], where))
            elif head == "query":
                schema.queries.append((words[1], where))
            elif head == "queryop":
                schema.queryops.append((words[1], int(words[2]), words[3], words[4], where))
            else:
                raise SchemaError(f"{where}: unknown line '{head}'")
    check(schema)
    return schema


def parse_member(words, where):
    if len(words) < 2:
        raise SchemaError(f"{where}: member <name> <type> [default]")
    name, type_word = words[0], words[1]
    rest = words[2:]
    match = re.fullmatch(r"(\w+)(?:\[(\d+)\])?", type_word)
    if not match:
        raise SchemaError(f"{where}: bad type {type_word}")
    base_type, count = match.group(1), int(match.group(2) or 0)
    if base_type in BASIC:
        return Member(name, "basic", base_type, count, rest[0] if rest else None, where)
    if base_type == "string":
        default = rest[0].strip('"') if rest else None
        return Member(name, "string", "string", 0, default, where)
    if base_type in ("ref", "set", "ptr", "value"):
        if not rest:
            raise SchemaError(f"{where}: {base_type} needs a class")
        return Member(name, base_type, rest[0], 0, rest[1] if len(rest) > 1 else None, where)
    raise SchemaError(f"{where}: unknown type {base_type}")


def check(schema):
    ids = sorted(c.cid for c in schema.classes)
    if len(set(ids)) != len(ids):
        raise SchemaError("a class id is used twice")
    for cls in schema.classes:
        if cls.base not in ENGINE_BASES and cls.base not in schema.by_name:
            raise SchemaError(f"{cls.line}: unknown base {cls.base}")
        for member in cls.members:
            if member.kind in ("ref", "set", "ptr", "value") and \
                    member.type_name not in schema.by_name:
                raise SchemaError(f"{member.line}: unknown class {member.type_name}")
    for name, where in schema.extents + schema.queries:
        if name not in schema.by_name or schema.by_name[name].kind != "persistent":
            raise SchemaError(f"{where}: {name} is no stored class")


# ---- helpers over the schema ------------------------------------------------------------------

def base_chain(schema, cls):
    chain = []
    while cls.base in schema.by_name:
        cls = schema.by_name[cls.base]
        chain.append(cls)
    return chain


def owner(cls):
    """Where a class's identifier and member-offset function live: unit values are declared by
    units.h, so theirs are in RunUnitClass<unit>."""
    return f"RunUnitClass<{cls.name}>" if cls.kind == "unit" else cls.name


def referenced(cls):
    """The class a reference or set companion is about."""
    if cls.kind == "ondemand":
        return cls.name[: -len("OnDemand")]
    if cls.kind == "ondemandset":
        return cls.name[: -len("OnDemandLSet")]
    if cls.kind == "indirectset":
        return cls.name[: -len("IndirectLSet")]
    return None


def ordered(schema, kinds):
    """The classes of the kinds, every base before the classes derived from it."""
    done, out = set(), []

    def visit(cls):
        if cls.name in done:
            return
        if cls.base in schema.by_name:
            visit(schema.by_name[cls.base])
        done.add(cls.name)
        out.append(cls)

    for cls in sorted(schema.classes, key=lambda c: c.cid):
        if cls.kind in kinds:
            visit(cls)
    return out


def cpp_member_type(schema, member):
    if member.kind == "basic":
        return BASIC[member.type_name][0]
    if member.kind == "string":
        return "OdString"
    if member.kind == "ptr":
        return member.type_name + "*"
    return member.type_name


def default_statement(schema, member):
    """The statement of the application constructor that gives the member its default."""
    name = member.name
    if member.kind == "basic":
        ctype = BASIC[member.type_name][0]
        if member.count:
            if member.default == "identity":
                return (f"for (int i = 0; i < {member.count}; ++i) "
                        f"{name}[i] = i % 5 == 0 ? 1.0 : 0.0;")
            return f"for ({ctype}& item : {name}) item = 0;"
        value = member.default or "0"
        if ctype in ("float", "double"):
            literal = repr(float(value))
            return f"{name} = static_cast<{ctype}>({literal});"
        return f"{name} = {int(value)};"
    if member.kind == "string":
        return f'{name} = OdString("{member.default}");' if member.default else None
    if member.kind == "ptr":
        return f"{name} = nullptr;"
    if member.kind == "value":
        value_cls = schema.by_name[member.type_name]
        if value_cls.kind == "unit":
            if member.default is None:
                return None
            if is_int16_unit(schema, value_cls):
                return f"{name} = static_cast<int16_t>({int(member.default)});"
            return f"{name} = static_cast<float>({repr(float(member.default))});"
        if value_cls.kind == "record":
            values = (member.default or "").split(",") if member.default else []
            statements = []
            for index, field in enumerate(value_cls.members):
                value = values[index] if index < len(values) else "0"
                ctype = BASIC[field.type_name][0]
                cast = f"static_cast<{ctype}>({repr(float(value)) if ctype == 'float' else int(value)})"
                statements.append(f"{name}.{field.name} = {cast};")
            return " ".join(statements)
    return None


def is_int16_unit(schema, cls):
    while cls.base in schema.by_name:
        cls = schema.by_name[cls.base]
    return cls.name == "Int16Converter"


def database_initializer(schema, member):
    """The member's initializer in the database constructor (None: left to the database)."""
    if member.kind == "ref":
        return f"{member.name}(nullptr)"
    if member.kind == "set":
        return f"{member.name}(nullptr, 0)"
    if member.kind == "ptr":
        return f"{member.name}(nullptr)"
    return None


def application_initializer(schema, member):
    if member.kind == "ref":
        return f"{member.name}(nullptr)"
    if member.kind == "set":
        return f"{member.name}(nullptr, 0)"
    return None


def type_code(schema, member):
    if member.kind == "basic":
        return BASIC[member.type_name][1]
    if member.kind == "string":
        return "OdT_STRING"
    return None


# ---- the header -----------------------------------------------------------------------------

def emit_header(schema, behaviour):
    out = []
    w = out.append
    w("// Generated by nobject/tools/gendict.py from nobject/schema/dict.schema: do not edit.")
    w("// The classes of a run database: stored classes with their members, constructors,")
    w("// identities, address points and member offsets; the reference, set, extent and query")
    w("// companions; the records and the float set. Unit values come from nobject/units.h.")
    w("#pragma once")
    w("")
    for header in ("odallset.h", "odclassident.h", "odgenquery.h", "odmeta.h", "odobject.h",
                   "odobjset.h", "odondemand.h", "odondset.h", "odset.h"):
        w(f"#include <odcore/{header}>")
    w("#include <odtypes/odstring.h>")
    w("")
    w("#include <nobject/units.h>")
    w("")
    w("#include <cstdint>")
    w("")
    # Declarations the added behaviour needs at namespace scope (see behaviour_files).
    for name in behaviour.headers:
        w(f"#include <nobject/behaviour/{name}>")
    if behaviour.headers:
        w("")
    w("class OdFactoryTab;")
    w("class OdLockSpec;")
    w("class OdWatchSpec;")
    w("")
    for cls in sorted(schema.classes, key=lambda c: c.cid):
        if cls.kind == "record":
            w(f"struct {cls.name};")
        elif cls.kind != "unit":
            w(f"class {cls.name};")
    w("")
    w("// The name of the run dictionary, \"dict\": one object for the process, made on first use,")
    w("// so that it exists before any class identifier that points to it.")
    w("const OdString* RunDictionaryName();")
    w("")
    w("// The generation date and time of the run dictionary, as the associations are given it.")
    w(f"inline constexpr const char* kRunDictionaryDate = \"{schema.date}\";")
    w("")
    w("// The seven factory tables in registration order (table 4 has only its end row) and their")
    w("// row counts without the end row.")
    w("OdFactoryTab* RunFactoryTable(int table);")
    w("int RunFactoryTableRows(int table);")
    w("")
    w("// What the compiled classes declare of their stored members, for checks against a")
    w("// dictionary's descriptions: per stored class (and record and unit root) its own members in")
    w("// declaration order with their in-memory sizes and the type manager's type code of a basic")
    w("// member (-1 for references, sets, pointers and embedded values).")
    w("struct RunMemberLayout {")
    w("    const char* name;")
    w("    uint32_t size;")
    w("    int typeCode;")
    w("};")
    w("struct RunClassLayout {")
    w("    const OdClassIdentifier* identifier;")
    w("    const char* name;")
    w("    const RunMemberLayout* members;")
    w("    int count;")
    w("};")
    w("// All of them in class id order; count receives their number.")
    w("const RunClassLayout* RunClassLayouts(int& count);")
    w("")

    # Records first: stored classes embed them.
    for cls in ordered(schema, {"record"}):
        w(f"// Record {cls.cid}: stored inside objects, no identity of its own; nothing constructs")
        w("// its words (the owner's constructor sets them).")
        w(f"struct {cls.name} {{")
        w("    static const OdClassIdentifier ClassIdentifier;")
        w("    static int32_t OdOffsets(const OdClassIdentifier* path, int level, int member,")
        w("                             void* object);")
        for member in cls.members:
            w(f"    {cpp_member_type(schema, member)} {member.name};")
        w("};")
        w("")

    w("// Identities and member offsets of the unit values registered in the run dictionary (their")
    w("// classes come from units.h).")
    w("template <class Unit>")
    w("struct RunUnitClass;")
    for cls in ordered(schema, {"unit"}):
        w(f"template <>")
        w(f"struct RunUnitClass<{cls.name}> {{")
        w("    static const OdClassIdentifier ClassIdentifier;")
        w("    static int32_t OdOffsets(const OdClassIdentifier* path, int level, int member,")
        w("                             void* object);")
        w("};")
    w("")

    # References, base first.
    for cls in ordered(schema, {"ondemand"}):
        target = referenced(cls)
        w(f"// Lazy reference to a stored {target} (class {cls.cid}).")
        w(f"class {cls.name} : public {cls.base} {{")
        w("public:")
        w("    static const OdClassIdentifier ClassIdentifier;")
        w("    using OdOnDemand::operator=;")
        w("    // A reference bound to base (null: to no database), naming no object.")
        w(f"    explicit {cls.name}(OdBase* base = nullptr) : {cls.base}(base) {{}}")
        w(f"    ~{cls.name}() override;")
        w(f"    // The reference's own identity, and that of {target}, the class referred to.")
        w("    const OdClassIdentifier& GetClassIdentifier() const override;")
        w("    const OdClassIdentifier& GetDescIdentifier() const override;")
        w(f"    // Loads the object (flag 1; null lock and watch: the database's defaults). object is")
        w(f"    // null unless the result is 0; then it holds one link count, given back with Unget.")
        w(f"    // The engine's codes: -2023 for a reference that names nothing; -2002 when the")
        w(f"    // object is no {target} (given back at once).")
        w("    using OdOnDemand::Get;")
        w(f"    int Get({target}*& object, OdLockSpec* lock = nullptr, OdWatchSpec* watch = nullptr);")
        w("};")
        w("")

    # Sets of references, base first; indirect sets.
    for cls in ordered(schema, {"ondemandset"}):
        target = referenced(cls)
        reference = target + "OnDemand"
        base_args = "base, n"
        base_init = f"OdOnDemandSet(OdLSET, base, n)" if cls.base == "OdOnDemandSet" \
            else f"{cls.base}(base, n)"
        w(f"// Set of lazy references to stored {target} objects (class {cls.cid}, set type 2).")
        w(f"class {cls.name} : public {cls.base} {{")
        w("public:")
        w("    static const OdClassIdentifier ClassIdentifier;")
        w(f"    explicit {cls.name}(OdBase* base = nullptr, int n = 0) : {base_init} {{}}")
        w(f"    ~{cls.name}() override;")
        w(f"    // The set's own identity, and that of {reference}, its element type.")
        w("    const OdClassIdentifier& GetClassIdentifier() const override;")
        w("    const OdClassIdentifier& GetDescIdentifier() const override;")
        w("    using OdObjectSet::Get;")
        if reference in schema.by_name:
            w("    // The element at (position, mode) as a reference (OdObjectSet::Get).")
            w(f"    int Get({reference}& reference, long position, OdSeekMode mode,")
            w("            OdLockSpec* lock = nullptr, OdWatchSpec* watch = nullptr);")
        w(f"    // The element at (position, mode), loaded; null unless the result is 0, -2002 when")
        w(f"    // the element is no {target} (given back at once).")
        w(f"    int Get({target}*& object, long position, OdSeekMode mode, OdLockSpec* lock = nullptr,")
        w("            OdWatchSpec* watch = nullptr);")
        w("};")
        w("")
    for cls in ordered(schema, {"indirectset"}):
        target = referenced(cls)
        w(f"// Set of stored {target} objects held by pointer (class {cls.cid}, access method 2).")
        w(f"class {cls.name} : public OdObjectSet {{")
        w("public:")
        w("    static const OdClassIdentifier ClassIdentifier;")
        w(f"    explicit {cls.name}(OdBase* base = nullptr, int n = 0)")
        w("        : OdObjectSet(OdINDIRECT, OdLSET, base, n, nullptr) {}")
        w(f"    ~{cls.name}() override;")
        w(f"    // The set's own identity, and that of {target}, the element class.")
        w("    const OdClassIdentifier& GetClassIdentifier() const override;")
        w("    const OdClassIdentifier& GetDescIdentifier() const override;")
        w("    using OdObjectSet::Get;")
        w(f"    int Get({target}*& object, long position, OdSeekMode mode, OdLockSpec* lock = nullptr,")
        w("            OdWatchSpec* watch = nullptr);")
        w("};")
        w("")

    for cls in ordered(schema, {"floatset"}):
        w(f"// Set of 32-bit floats stored inside objects (class {cls.cid}).")
        w("class floatLSet : public OdLSet {")
        w("public:")
        w("    static const OdClassIdentifier ClassIdentifier;")
        w("    // Element size 4, access method 1, typed for 32-bit floats; bound to base (or none).")
        w("    floatLSet();")
        w("    explicit floatLSet(OdBase* base);")
        w("    floatLSet(const floatLSet& other) = default;")
        w("    floatLSet& operator=(const floatLSet& other) = default;")
        w("    // Clears the set first.")
        w("    ~floatLSet() override;")
        w("    const OdClassIdentifier& GetClassIdentifier() const override;")
        w("    int Delete() override;")
        w("    int Clear() override;")
        w("    // One float by reference: OdLSet::baseInsert, baseAppend, baseGet, basePut; Unget")
        w("    // changes nothing and answers 0.")
        w("    virtual int Insert(float& value);")
        w("    virtual int Append(float& value);")
        w("    virtual int Get(float& value);")
        w("    virtual int Unget(float& value);")
        w("    virtual int Put(float& value);")
        w("};")
        w("")

    for cls in ordered(schema, {"persistent"}):
        base_chain_names = [c.name for c in base_chain(schema, cls)]
        w(f"// Stored class {cls.cid}, version {cls.version}.")
        w(f"class {cls.name} : public {cls.base} {{")
        w("public:")
        w("    static const OdClassIdentifier ClassIdentifier;")
        w("    // A new object in memory with the defaults of the application.")
        w(f"    {cls.name}();")
        w("    // The database constructor: members that need construction are made empty; the")
        w("    // database fills the stored members afterwards.")
        w(f"    {cls.name}(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple);")
        if cls.name not in behaviour.destructors:
            w(f"    ~{cls.name}() override;")
        if cls.name not in behaviour.copy_constructors:
            w(f"    {cls.name}(const {cls.name}&) = delete;")
        w(f"    {cls.name}& operator=(const {cls.name}&) = delete;")
        w("    const OdClassIdentifier& GetClassIdentifier() const override;")
        w("    // The object seen as the class named (any version; class id 0: the object itself), or")
        w("    // null outside the class's ancestry.")
        w("    void* GetAddressPoint(const OdClassIdentifier& identity) const override;")
        w("    // Byte offset of a stored member: with level 0 path names the declaring class; with")
        w("    // level n the path holds n identifiers from this class towards the declaring one.")
        w("    // -1 for a member the class does not have or a path outside its ancestry.")
        w("    static int32_t OdOffsets(const OdClassIdentifier* path, int level, int member,")
        w("                             void* object);")
        if cls.members:
            w("")
        for number, member in enumerate(cls.members):
            ctype = cpp_member_type(schema, member)
            suffix = f"[{member.count}]" if member.count else ""
            w(f"    {ctype} {member.name}{suffix};  // {number}")
        if cls.name in behaviour.classes:
            w("")
            w("    // The class's behaviour, declared by hand.")
            w(f"#include <nobject/behaviour/{cls.name}.inc>")
        w("};")
        w("")

    # Extents and queries.
    extents = {name for name, _ in schema.extents}
    for name in [c.name for c in ordered(schema, {"persistent"}) if c.name in extents]:
        cls = schema.by_name[name]
        base = next((c.name + "AllSet" for c in base_chain(schema, cls) if c.name in extents),
                    "OdAllSet")
        w(f"// The extent of {name}: the stored {name} objects of one database.")
        w(f"class {name}AllSet : public {base} {{")
        w("public:")
        init = "OdAllSet(base, nullptr)" if base == "OdAllSet" else f"{base}(base)"
        w(f"    explicit {name}AllSet(OdBase* base) : {init} {{}}")
        w(f"    ~{name}AllSet() override;")
        w("    const OdClassIdentifier& GetDescIdentifier() const override;")
        w("    using OdObjectSet::Get;")
        w(f"    int Get({name}*& object, long position, OdSeekMode mode, OdLockSpec* lock = nullptr,")
        w("            OdWatchSpec* watch = nullptr);")
        if name + "OnDemand" in schema.by_name:
            w(f"    int Get({name}OnDemand& reference, long position, OdSeekMode mode,")
            w("            OdLockSpec* lock = nullptr, OdWatchSpec* watch = nullptr);")
        w("};")
        w("")
    queries = {name for name, _ in schema.queries}
    for name in [c.name for c in ordered(schema, {"persistent"}) if c.name in queries]:
        cls = schema.by_name[name]
        base = next((c.name + "Query" for c in base_chain(schema, cls) if c.name in queries),
                    "OdGenericQuery")
        init = "OdGenericQuery(base, classId, type, 0)" if base == "OdGenericQuery" \
            else f"{base}(base, classId, type)"
        w(f"// A query over {name} objects, built condition by condition.")
        w(f"class {name}Query : public {base} {{")
        w("public:")
        w(f"    {name}Query(OdBase* base = nullptr, const OdClassId* classId = nullptr,")
        w(f"               OdQueryType type = 0)")
        w(f"        : {init} {{}}")
        w(f"    ~{name}Query() override;")
        w(f"    // The identity of {name}, also without database and class id.")
        w("    const OdClassIdentifier& GetClassIdentifier() const override;")
        for qname, number, op, mode, where in schema.queryops:
            if qname != name:
                continue
            member = cls.members[number]
            if mode == "set":
                if member.kind == "string":
                    w(f"    // Condition on member {number} ({member.name}): OdQuery::PutMember.")
                    w(f"    int {op}(const OdString& value, unsigned short op);")
                else:
                    ctype = BASIC[member.type_name][0]
                    w(f"    // Condition on member {number} ({member.name}): OdQuery::PutMember.")
                    w(f"    int {op}({ctype} value, unsigned short op);")
            else:
                w(f"    // Sort on member {number} ({member.name}): OdQuery::PutSortMember.")
                w(f"    int {op}(OdSortOp order, short a, short b, unsigned short c);")
        w("};")
        w("")
    return "\n".join(out) + "\n"


class Behaviour:
    """What is written by hand beside the generated classes (include/nobject/behaviour), given by
    path: <Class>.inc is included inside the body of the stored class of that name (member
    functions and their comments, nothing else); every *.h is included before the classes, for the
    types those declarations use. Other files are refused."""

    def __init__(self, paths, schema):
        self.classes = set()
        self.headers = []
        self.copy_constructors = set()
        self.destructors = set()
        stored = {c.name for c in schema.classes if c.kind == "persistent"}
        for path in sorted(paths, key=os.path.basename):
            name = os.path.basename(path)
            stem, extension = os.path.splitext(name)
            if extension == ".inc":
                if stem not in stored:
                    raise SchemaError(f"{path}: no stored class {stem}")
                self.classes.add(stem)
                # A class whose behaviour declares its own copy constructor or destructor gets
                # those from the hand-written code instead of the generated ones.
                with open(path, encoding="utf-8") as inc:
                    text = inc.read()
                if re.search(rf"\b{stem}\s*\(\s*const\s+{stem}\s*&", text):
                    self.copy_constructors.add(stem)
                if re.search(rf"~{stem}\s*\(", text):
                    self.destructors.add(stem)
            elif extension == ".h":
                self.headers.append(name)
            else:
                raise SchemaError(f"{path}: behaviour is a <Class>.inc or a .h file")


# ---- the source -----------------------------------------------------------------------------

def emit_source(schema, header_name, behaviour=None):
    out = []
    w = out.append
    w("// Generated by nobject/tools/gendict.py from nobject/schema/dict.schema: do not edit.")
    w("// Definitions of the run's classes, their factory tables and their registration. The")
    w("// identifiers are defined table by table in row order, each table followed by its")
    w("// association, so that static initialisation registers the tables in order and static")
    w("// termination unregisters them in reverse.")
    w(f"#include <nobject/{header_name}>")
    w("#include <nobject/rundictionary.h>")
    w("")
    w("#include <odcore/odassoc.h>")
    w("#include <odcore/odfactory.h>")
    w("#include <odtypes/odtypeentry.h>")
    w("")
    w("#include <array>")
    w("#include <cstddef>")
    w("#include <new>")
    w("#include <type_traits>")
    w("")
    w("namespace {")
    w("")
    w("constexpr int kIllegalParam = -2002;")
    w("")
    w("// One sample instance per class, made on first use and kept for the process; member")
    w("// offsets are measured on it.")
    w("template <class T>")
    w("const T& Sample() {")
    w("    static const T* sample = [] {")
    w("        if constexpr (std::is_constructible_v<T, OdBase*, OdObjId*, OdPtr2SurrTuple*&>) {")
    w("            OdPtr2SurrTuple* tuple = nullptr;")
    w("            return new T(nullptr, nullptr, tuple);")
    w("        } else {")
    w("            return new T();")
    w("        }")
    w("    }();")
    w("    return *sample;")
    w("}")
    w("")
    w("template <class T, class Field>")
    w("int32_t OffsetIn(const T& sample, const Field& field) {")
    w("    return static_cast<int32_t>(reinterpret_cast<const char*>(&field) -")
    w("                                reinterpret_cast<const char*>(&sample));")
    w("}")
    w("")
    w("// Whether the identifier at path names the class of own: class id, version and dictionary.")
    w("// The engine asks for member offsets with identities of no dictionary (its own record of")
    w("// the declaring class): those match by class id and version.")
    w("bool Names(const OdClassIdentifier* path, const OdClassIdentifier& own) {")
    w("    if (!path) return false;")
    w("    if (!path->GetSchema() || !own.GetSchema())")
    w("        return path->GetLocalClassId() == own.GetLocalClassId();")
    w("    return *path == own;")
    w("}")
    w("")
    w("// The common steps of every OdOffsets: own is the class's identifier, offsets its table,")
    w("// base the base class's function (null at the root of a family).")
    w("int32_t ResolveOffset(const OdClassIdentifier& own, const int32_t* offsets, int count,")
    w("                      int32_t (*base)(const OdClassIdentifier*, int, int, void*),")
    w("                      const OdClassIdentifier* path, int level, int member, void* object) {")
    w("    const bool named = Names(path, own);")
    w("    if (!named && level > 0) return -1;")
    w("    const int32_t offset = member >= 0 && member < count ? offsets[member] : -1;")
    w("    if (named && level <= 1) return offset;")
    w("    if (level != 0) {")
    w("        --level;")
    w("        ++path;")
    w("    }")
    w("    if (!base) return -1;")
    w("    // Every base is single and first: its part starts where the object starts.")
    w("    return base(path, level, member, object);")
    w("}")
    w("")
    w("// ---- row functions ----")
    w("template <class T>")
    w("OdObject* CreateStored(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple, void* place) {")
    w("    if (place) return new (place) T(base, id, tuple);")
    w("    return new (std::nothrow) T(base, id, tuple);")
    w("}")
    w("")
    w("template <class T>")
    w("OdObject* CreateReference(OdBase* base, OdObjId*, OdPtr2SurrTuple*&, void* place) {")
    w("    T* made = place ? new (place) T(base) : new (std::nothrow) T(base);")
    w("    return reinterpret_cast<OdObject*>(made);")
    w("}")
    w("")
    w("template <class T>")
    w("OdObject* CreateSet(OdBase* base, OdObjId*, OdPtr2SurrTuple*&, void* place) {")
    w("    T* made = place ? new (place) T(base, 0) : new (std::nothrow) T(base, 0);")
    w("    return reinterpret_cast<OdObject*>(made);")
    w("}")
    w("")
    w("template <class T>")
    w("OdObject* CreateUnit(OdBase*, OdObjId*, OdPtr2SurrTuple*&, void* place) {")
    w("    T* made = place ? new (place) T() : new (std::nothrow) T();")
    w("    return reinterpret_cast<OdObject*>(made);")
    w("}")
    w("")
    w("// A record's words are not constructed: only its memory is provided.")
    w("template <class T>")
    w("OdObject* CreateRecord(OdBase*, OdObjId*, OdPtr2SurrTuple*&, void* place) {")
    w("    void* memory = place ? place : ::operator new(sizeof(T), std::nothrow);")
    w("    return reinterpret_cast<OdObject*>(memory);")
    w("}")
    w("")
    w("// The float set is always made on the heap, whatever place is given.")
    w("OdObject* CreateFloatSet(OdBase* base, OdObjId*, OdPtr2SurrTuple*&, void*) {")
    w("    return reinterpret_cast<OdObject*>(new (std::nothrow) floatLSet(base));")
    w("}")
    w("")
    w("OdObject* AddressPoint(void* instance) { return reinterpret_cast<OdObject*>(instance); }")
    w("")
    w("template <class T>")
    w("void DeleteVirtual(void* instance) {")
    w("    if (instance) delete static_cast<T*>(instance);")
    w("}")
    w("")
    w("// Unit values without a virtual destructor and records: the memory alone is freed.")
    w("void DeleteMemory(void* instance) {")
    w("    if (instance) ::operator delete(instance);")
    w("}")
    w("")
    w("template <class T>")
    w("void ConstructRun(void* first, uint32_t count) {")
    w("    auto* element = static_cast<T*>(first);")
    w("    for (uint32_t i = 0; i < count; ++i) new (element + i) T();")
    w("}")
    w("")
    w("template <class T>")
    w("void DestroyRun(void* first, uint32_t count) {")
    w("    auto* element = static_cast<T*>(first);")
    w("    for (uint32_t i = 0; i < count; ++i) element[i].~T();")
    w("}")
    w("")
    w("void NothingToRun(void*, uint32_t) {}")
    w("")
    w("// Copies count elements; with repeat one source element fills every destination. Unit")
    w("// values copy their number only (the destination keeps its own conversions), records all")
    w("// their words, the float set by set assignment.")
    w("template <class T>")
    w("void CopyRun(void* destination, const void* source, uint32_t count, int repeat) {")
    w("    auto* to = static_cast<T*>(destination);")
    w("    auto* from = const_cast<T*>(static_cast<const T*>(source));")
    w("    for (uint32_t i = 0; i < count; ++i) {")
    w("        if constexpr (std::is_base_of_v<Float32Converter, T>) {")
    w("            to[i].Value() = from->Value();")
    w("        } else if constexpr (std::is_base_of_v<Int16Converter, T>) {")
    w("            *to[i].ValueRef() = *from->ValueRef();")
    w("        } else {")
    w("            to[i] = *from;")
    w("        }")
    w("        if (!repeat) ++from;")
    w("    }")
    w("}")
    w("")
    w("template <class T>")
    w("void CopyConstructRun(void* destination, const void* source, uint32_t count, int repeat) {")
    w("    if constexpr (std::is_trivially_default_constructible_v<T>) {")
    w("        CopyRun<T>(destination, source, count, repeat);")
    w("    } else {")
    w("        ConstructRun<T>(destination, count);")
    w("        CopyRun<T>(destination, source, count, repeat);")
    w("    }")
    w("}")
    w("")
    w("int NoRunFunction() { return 0; }")
    w("")
    w("// The loaded object viewed as X; an object of another class is given back: -2002.")
    w("template <class X, class GiveBack>")
    w("int TakeLoaded(OdObject* loaded, X*& object, GiveBack giveBack) {")
    w("    X* typed = dynamic_cast<X*>(loaded);")
    w("    if (loaded && !typed) {")
    w("        giveBack(loaded);")
    w("        return kIllegalParam;")
    w("    }")
    w("    object = typed;")
    w("    return 0;")
    w("}")
    w("")
    w("template <class F>")
    w("void* Word(F function) { return reinterpret_cast<void*>(function); }")
    w("")
    w("}  // namespace")
    w("")

    w("const OdString* RunDictionaryName() {")
    w(f"    static const OdString name(\"{schema.dictionary}\");")
    w("    return &name;")
    w("}")
    w("")

    persistent = ordered(schema, {"persistent"})
    # constructors, identity, offsets, address points
    for cls in persistent:
        n = cls.name
        members = cls.members
        app_inits = [f"{cls.base}()"] if cls.base != "OdObject" else []
        app_inits += [i for i in (application_initializer(schema, m) for m in members) if i]
        db_inits = [f"{cls.base}(base, id, tuple)"]
        db_inits += [i for i in (database_initializer(schema, m) for m in members) if i]
        defaults = [s for s in (default_statement(schema, m) for m in members) if s]
        w(f"// ---- {n} ----")
        init_text = (" : " + ", ".join(app_inits)) if app_inits else ""
        w(f"{n}::{n}(){init_text} {{")
        for statement in defaults:
            w(f"    {statement}")
        w("}")
        w(f"{n}::{n}(OdBase* base, OdObjId* id, OdPtr2SurrTuple*& tuple)")
        w(f"    : {', '.join(db_inits)} {{}}")
        if behaviour is None or n not in behaviour.destructors:
            w(f"{n}::~{n}() = default;")
        w(f"const OdClassIdentifier& {n}::GetClassIdentifier() const {{ return ClassIdentifier; }}")
        w(f"void* {n}::GetAddressPoint(const OdClassIdentifier& identity) const {{")
        w(f"    if (identity.EqualWithoutVersion(ClassIdentifier)) return const_cast<{n}*>(this);")
        w(f"    if (identity.GetLocalClassId().GetClass() == 0) return const_cast<{n}*>(this);")
        # The engine fills persistent pointer members asking with an identity of no dictionary.
        w("    if (!identity.GetSchema() &&")
        w("        identity.GetLocalClassId().GetClass() == ClassIdentifier.GetLocalClassId().GetClass())")
        w(f"        return const_cast<{n}*>(this);")
        if cls.base == "OdObject":
            w("    return nullptr;")
        else:
            w(f"    return {cls.base}::GetAddressPoint(identity);")
        w("}")
        emit_offsets(w, schema, cls)
        w("")

    for cls in ordered(schema, {"record", "unit"}):
        emit_offsets(w, schema, cls)
        w("")

    for cls in ordered(schema, {"ondemand"}):
        n, target = cls.name, referenced(cls)
        w(f"{n}::~{n}() = default;")
        w(f"const OdClassIdentifier& {n}::GetClassIdentifier() const {{ return ClassIdentifier; }}")
        w(f"const OdClassIdentifier& {n}::GetDescIdentifier() const {{")
        w(f"    return {target}::ClassIdentifier;")
        w("}")
        w(f"int {n}::Get({target}*& object, OdLockSpec* lock, OdWatchSpec* watch) {{")
        w("    object = nullptr;")
        w("    OdObject* loaded = nullptr;")
        w("    const int r = OdOnDemand::Get(loaded, lock, watch, 1);")
        w("    if (r != 0) return r;")
        w(f"    return TakeLoaded(loaded, object, [&](OdObject* o) {{ return Unget(o); }});")
        w("}")
        w("")
    for cls in ordered(schema, {"ondemandset", "indirectset"}):
        n, target = cls.name, referenced(cls)
        desc = target + "OnDemand" if cls.kind == "ondemandset" else target
        w(f"{n}::~{n}() = default;")
        w(f"const OdClassIdentifier& {n}::GetClassIdentifier() const {{ return ClassIdentifier; }}")
        w(f"const OdClassIdentifier& {n}::GetDescIdentifier() const {{")
        w(f"    return {desc}::ClassIdentifier;")
        w("}")
        if cls.kind == "ondemandset" and desc in schema.by_name:
            emit_reference_get(w, n, desc)
        emit_set_get(w, n, target)
        w("")
    for cls in ordered(schema, {"floatset"}):
        w("floatLSet::floatLSet() : OdLSet(sizeof(float), OdDIRECT, nullptr, 0) {")
        w("    SetupForType(static_cast<char>(OdT_FLOAT));")
        w("}")
        w("floatLSet::floatLSet(OdBase* base) : OdLSet(sizeof(float), OdDIRECT, base, 0) {")
        w("    SetupForType(static_cast<char>(OdT_FLOAT));")
        w("}")
        w("floatLSet::~floatLSet() { floatLSet::Clear(); }")
        w("const OdClassIdentifier& floatLSet::GetClassIdentifier() const { return ClassIdentifier; }")
        w("int floatLSet::Delete() { return OdLSet::Delete(); }")
        w("int floatLSet::Clear() { return OdLSet::Clear(); }")
        w("int floatLSet::Insert(float& value) { return baseInsert(&value); }")
        w("int floatLSet::Append(float& value) { return baseAppend(&value); }")
        w("int floatLSet::Get(float& value) { return baseGet(&value); }")
        w("int floatLSet::Unget(float&) { return 0; }")
        w("int floatLSet::Put(float& value) { return basePut(&value); }")
        w("")

    extents = {name for name, _ in schema.extents}
    for cls in persistent:
        if cls.name not in extents:
            continue
        n = cls.name + "AllSet"
        w(f"{n}::~{n}() = default;")
        w(f"const OdClassIdentifier& {n}::GetDescIdentifier() const {{")
        w(f"    return {cls.name}::ClassIdentifier;")
        w("}")
        emit_set_get(w, n, cls.name)
        if cls.name + "OnDemand" in schema.by_name:
            emit_reference_get(w, n, cls.name + "OnDemand")
        w("")
    queries = {name for name, _ in schema.queries}
    for cls in persistent:
        if cls.name not in queries:
            continue
        n = cls.name + "Query"
        w(f"{n}::~{n}() = default;")
        w(f"const OdClassIdentifier& {n}::GetClassIdentifier() const {{")
        w(f"    return {cls.name}::ClassIdentifier;")
        w("}")
        for qname, number, op, mode, where in schema.queryops:
            if qname != cls.name:
                continue
            member = cls.members[number]
            code = type_code(schema, member)
            if mode == "set":
                if member.kind == "string":
                    w(f"int {n}::{op}(const OdString& value, unsigned short op) {{")
                else:
                    w(f"int {n}::{op}({BASIC[member.type_name][0]} value, unsigned short op) {{")
                w(f"    return PutMember({cls.name}::ClassIdentifier, {number}, static_cast<char>({code}),")
                w("                     1, &value, op, 1, 0);")
                w("}")
            else:
                w(f"int {n}::{op}(OdSortOp order, short a, short b, unsigned short c) {{")
                w(f"    return PutSortMember({cls.name}::ClassIdentifier, {number},")
                w(f"                         static_cast<char>({code}), 1, order, a, b, c);")
                w("}")
        w("")

    emit_tables(w, schema)
    emit_layouts(w, schema)
    emit_factories(w, schema)
    return "\n".join(out) + "\n"


def emit_reference_get(w, n, reference):
    w(f"int {n}::Get({reference}& reference, long position, OdSeekMode mode, OdLockSpec* lock,")
    w("                OdWatchSpec* watch) {")
    w("    return OdObjectSet::Get(static_cast<OdOnDemand&>(reference), position, mode, lock,")
    w("                            watch);")
    w("}")


def emit_set_get(w, n, target):
    w(f"int {n}::Get({target}*& object, long position, OdSeekMode mode, OdLockSpec* lock,")
    w("                OdWatchSpec* watch) {")
    w("    object = nullptr;")
    w("    OdObject* loaded = nullptr;")
    w("    const int r = OdObjectSet::Get(loaded, position, mode, lock, watch);")
    w("    if (r != 0) return r;")
    w("    return TakeLoaded(loaded, object, [&](OdObject* o) { return Unget(o); });")
    w("}")


def emit_offsets(w, schema, cls):
    n = owner(cls)
    count = len(cls.members)
    base = schema.by_name.get(cls.base)
    base_fn = f"&{owner(base)}::OdOffsets" if base else "nullptr"
    w(f"int32_t {n}::OdOffsets(const OdClassIdentifier* path, int level, int member, void* object) {{")
    if count and cls.kind == "unit":
        family = "Int16Converter" if is_int16_unit(schema, cls) else "Float32Converter"
        w(f"    static const int32_t offsets[1] = {{static_cast<int32_t>({family}::ValueOffset())}};")
        w(f"    return ResolveOffset(ClassIdentifier, offsets, 1, {base_fn}, path, level, member,")
        w("                         object);")
    elif count and cls.kind == "record":
        w(f"    static const int32_t offsets[{count}] = {{")
        for member in cls.members:
            w(f"        static_cast<int32_t>(offsetof({n}, {member.name})),")
        w("    };")
        w(f"    return ResolveOffset(ClassIdentifier, offsets, {count}, {base_fn}, path, level,")
        w("                         member, object);")
    elif count:
        w(f"    static const std::array<int32_t, {count}> offsets = [] {{")
        w(f"        const {n}& s = Sample<{n}>();")
        fields = []
        for member in cls.members:
            if member.count:
                fields.append(f"OffsetIn(s, s.{member.name}[0])")
            else:
                fields.append(f"OffsetIn(s, s.{member.name})")
        w(f"        return std::array<int32_t, {count}>{{")
        for index, field in enumerate(fields):
            w(f"            {field},")
        w("        };")
        w("    }();")
        w(f"    return ResolveOffset(ClassIdentifier, offsets.data(), {count}, {base_fn}, path, level,")
        w("                         member, object);")
    else:
        w(f"    return ResolveOffset(ClassIdentifier, nullptr, 0, {base_fn}, path, level, member,")
        w("                         object);")
    w("}")


def row_for(schema, cls):
    n = cls.name
    zero5 = "{}"
    if cls.kind == "persistent":
        return (f"{{&{n}::ClassIdentifier, &CreateStored<{n}>, &{n}::OdOffsets, &AddressPoint, "
                f"&DeleteVirtual<{n}>, {zero5}, sizeof({n}), nullptr}}")
    if cls.kind == "ondemand":
        return (f"{{&{n}::ClassIdentifier, &CreateReference<{n}>, nullptr, &AddressPoint, "
                f"&DeleteVirtual<{n}>, {zero5}, sizeof({n}), nullptr}}")
    if cls.kind in ("ondemandset", "indirectset"):
        return (f"{{&{n}::ClassIdentifier, &CreateSet<{n}>, nullptr, &AddressPoint, "
                f"&DeleteVirtual<{n}>, {zero5}, sizeof({n}), nullptr}}")
    if cls.kind == "floatset":
        runs = (f"{{Word(&ConstructRun<{n}>), Word(&DestroyRun<{n}>), Word(&CopyRun<{n}>), "
                f"Word(&CopyConstructRun<{n}>), Word(&NoRunFunction)}}")
        return (f"{{&{n}::ClassIdentifier, &CreateFloatSet, nullptr, nullptr, "
                f"&DeleteVirtual<{n}>, {runs}, sizeof({n}), nullptr}}")
    virtual_delete = n == "FCoordinate"
    destroy = f"&DestroyRun<{n}>" if virtual_delete else "&NothingToRun"
    construct = f"&ConstructRun<{n}>" if cls.kind == "unit" else "&NothingToRun"
    runs = (f"{{Word({construct}), Word({destroy}), Word(&CopyRun<{n}>), "
            f"Word(&CopyConstructRun<{n}>), Word(&NoRunFunction)}}")
    create = f"&CreateUnit<{n}>" if cls.kind == "unit" else f"&CreateRecord<{n}>"
    delete = f"&DeleteVirtual<{n}>" if virtual_delete else "&DeleteMemory"
    return (f"{{&{owner(cls)}::ClassIdentifier, {create}, &{owner(cls)}::OdOffsets, nullptr, "
            f"{delete}, {runs}, sizeof({n}), nullptr}}")


def emit_tables(w, schema):
    w("// ---- registration: identifiers in table and row order, each table's association after")
    w("// its identifiers ----")
    w("")
    tables = {t: [c for c in sorted(schema.classes, key=lambda c: c.cid) if c.table == t]
              for t in range(1, 8)}
    for t in range(1, 8):
        rows = tables[t]
        for cls in rows:
            w(f"const OdClassIdentifier {owner(cls)}::ClassIdentifier({cls.version}, {cls.cid}, "
              f"RunDictionaryName());")
        w(f"// Table {t}: {len(rows)} rows and the end row.")
        w(f"static OdFactoryTab runTable{t}[{len(rows) + 1}] = {{")
        for cls in rows:
            w(f"    {row_for(schema, cls)},")
        w("    {nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0, nullptr},")
        w("};")
        w(f"static OdAssoc runAssociation{t}(RunDictionaryName(), runTable{t}, kRunDictionaryDate);")
        w("")
    w("static OdFactoryTab* const runTables[7] = {")
    w("    " + ", ".join(f"runTable{t}" for t in range(1, 8)) + ",")
    w("};")
    w("")
    w("OdFactoryTab* RunFactoryTable(int table) {")
    w("    return table >= 1 && table <= 7 ? runTables[table - 1] : nullptr;")
    w("}")
    w("")
    w("int RunFactoryTableRows(int table) {")
    counts = ", ".join(str(len(tables[t])) for t in range(1, 8))
    w(f"    static const int rows[7] = {{{counts}}};")
    w("    return table >= 1 && table <= 7 ? rows[table - 1] : -1;")
    w("}")
    w("")


def emit_layouts(w, schema):
    classes = [c for c in sorted(schema.classes, key=lambda c: c.cid) if c.members]
    w("namespace {")
    for cls in classes:
        n = cls.name
        w(f"const RunMemberLayout layout{n}[] = {{")
        for member in cls.members:
            code = type_code(schema, member)
            code_text = f"static_cast<int>({code})" if code and member.kind == "basic" else \
                ("static_cast<int>(OdT_STRING)" if member.kind == "string" else "-1")
            if cls.kind == "unit":
                size = f"sizeof({BASIC[member.type_name][0]})"
            else:
                size = f"sizeof({n}::{member.name})"
            w(f"    {{\"{member.name}\", static_cast<uint32_t>({size}), {code_text}}},")
        w("};")
    w("const RunClassLayout layouts[] = {")
    for cls in classes:
        w(f"    {{&{owner(cls)}::ClassIdentifier, \"{cls.name}\", layout{cls.name}, "
          f"{len(cls.members)}}},")
    w("};")
    w("}  // namespace")
    w("")
    w("const RunClassLayout* RunClassLayouts(int& count) {")
    w("    count = static_cast<int>(sizeof(layouts) / sizeof(layouts[0]));")
    w("    return layouts;")
    w("}")
    w("")


def emit_factories(w, schema):
    """The descriptions of the classes as the dictionary makes them, in class id order."""
    w("// ---- descriptions of the classes for a dictionary ----")
    w("")
    w("struct RunDictionaryFactories::Parts {")
    w("    OdInheritFactory inheritObject{1, OdString(\"OdObject\")};")
    w("    OdInheritFactory* objectBase[1] = {&inheritObject};")
    for cls in sorted(schema.classes, key=lambda c: c.cid):
        n = cls.name
        if cls.kind in ("persistent", "unit", "record"):
            for number, member in enumerate(cls.members):
                w(f"    OdMemberFactory {n}_{number}{{{member_factory_args(schema, member)}}};")
            if cls.members:
                refs = ", ".join(f"&{n}_{i}" for i in range(len(cls.members)))
                w(f"    OdMemberFactory* {n}_members[{len(cls.members)}] = {{{refs}}};")
            members = f"{len(cls.members)}, {n + '_members' if cls.members else 'nullptr'}"
            if cls.base in schema.by_name:
                # Attribute 0: the base's stored members are part of this class's record (bit 0
                # would leave them out).
                w(f"    OdInheritFactory {n}_inherit{{0, OdString(\"{cls.base}\")}};")
                w(f"    OdInheritFactory* {n}_bases[1] = {{&{n}_inherit}};")
                bases = f"1, {n}_bases"
            elif cls.kind == "persistent":
                bases = "1, objectBase"
            else:
                bases = "0, nullptr"
            kind = "4" if cls.kind == "persistent" else "2"
            w(f"    OdClassFactory {n}_class{{OdClassId({cls.cid}, {cls.version}), {kind}, 1, "
              f"OdString(\"{n}\"), 0, {bases}, {members}, 0, nullptr}};")
        elif cls.kind == "ondemand":
            w(f"    OdMetaOnDemandFactory {n}_class{{OdClassId({cls.cid}, {cls.version}), "
              f"OdString(\"{referenced(cls)}\")}};")
        elif cls.kind == "ondemandset":
            w(f"    OdMetaSetFactory {n}_class{{OdClassId({cls.cid}, {cls.version}), OdLSET, OdDIRECT, "
              f"OdFACTORY_ONDEMAND, OdString(\"{referenced(cls)}\"), OdString(\"{n}\")}};")
        elif cls.kind == "indirectset":
            w(f"    OdMetaSetFactory {n}_class{{OdClassId({cls.cid}, {cls.version}), OdLSET, "
              f"OdINDIRECT, OdFACTORY_PERS_CLASS, OdString(\"{referenced(cls)}\"), "
              f"OdString(\"{n}\")}};")
        elif cls.kind == "floatset":
            w(f"    OdMetaSetFactory {n}_class{{OdClassId({cls.cid}, {cls.version}), OdLSET, "
              f"static_cast<char>(OdT_FLOAT), OdString(\"float\"), OdString(\"{n}\")}};")
    order = [c for c in dependency_order(schema)]
    w(f"    OdMetaTypeFactory* list[{len(order) + 1}] = {{")
    for cls in order:
        w(f"        &{cls.name}_class,")
    w("        nullptr,")
    w("    };")
    w("};")
    w("")
    w("RunDictionaryFactories::RunDictionaryFactories() : parts(new Parts) {}")
    w("RunDictionaryFactories::~RunDictionaryFactories() { delete parts; }")
    w("OdMetaTypeFactory* const* RunDictionaryFactories::List() const { return parts->list; }")


def dependency_order(schema):
    """Classes in an order in which every base and every member type comes before its user."""
    done, out = set(), []

    def needs(cls):
        result = []
        if cls.base in schema.by_name:
            result.append(schema.by_name[cls.base])
        for member in cls.members:
            if member.kind in ("ref", "set", "value"):
                result.append(schema.by_name[member.type_name])
        return result

    def visit(cls, stack):
        if cls.name in done:
            return
        if cls.name in stack:
            return  # a cycle through references: the kernel links them afterwards
        stack.add(cls.name)
        for other in needs(cls):
            visit(other, stack)
        stack.discard(cls.name)
        if cls.name not in done:
            done.add(cls.name)
            out.append(cls)

    for cls in sorted(schema.classes, key=lambda c: c.cid):
        visit(cls, set())
    return out


def member_factory_args(schema, member):
    name = f'OdString("{member.name}")'
    if member.kind in ("basic", "string"):
        code = type_code(schema, member)
        return f"1, 0, 0, static_cast<char>({code}), {name}, {member.count}"
    if member.kind == "ref":
        return f'1, 0, 0, OdFACTORY_ONDEMAND, OdString("{member.type_name}"), 1, {name}, 0'
    if member.kind == "set":
        return f'1, 0, 0, OdFACTORY_CONTAINER, OdString("{member.type_name}"), 1, {name}, 0'
    if member.kind == "ptr":
        return f'1, 0, 0, OdFACTORY_PERS_CLASS, OdString("{member.type_name}"), 2, {name}, 0'
    value_cls = schema.by_name[member.type_name]
    if value_cls.kind == "floatset":
        return f'1, 0, 0, OdFACTORY_CONTAINER, OdString("{member.type_name}"), 1, {name}, 0'
    return f'1, 0, 0, OdFACTORY_NONPERS_CLASS, OdString("{member.type_name}"), 1, {name}, 0'


def main(argv):
    if len(argv) < 4:
        sys.stderr.write("usage: gendict.py <schema> <header> <source> [<behaviour file> ...]\n")
        return 2
    try:
        schema = parse(argv[1])
        behaviour = Behaviour(argv[4:], schema)
    except (SchemaError, ValueError, IndexError) as error:
        sys.stderr.write(f"gendict: {error}\n")
        return 1
    header_name = argv[2].replace("\\", "/").split("/include/nobject/", 1)[-1]
    header = emit_header(schema, behaviour)
    source = emit_source(schema, header_name, behaviour)
    for path, text in ((argv[2], header), (argv[3], source)):
        try:
            with open(path, encoding="utf-8") as existing:
                if existing.read() == text:
                    continue
        except OSError:
            pass
        with open(path, "w", encoding="utf-8") as target:
            target.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
