// Schema attributes of persistent classes: settings a class takes from the configuration rather
// than from its compiled description (the index definitions it uses, whether it keeps an
// extent), read by OdMetaType::ReadAttributes and written back by WriteAttributes (odmeta.h).
// Here are the configuration key names they use and the seam through which the index
// definitions are built: the reader of index definitions belongs to the index layer, which
// installs it.
//
// Keys (dictionary = the dictionary's logical name, class = the class's type name):
//   schemata/<dictionary>/classes/<class>   useIndexes   index names separated by ","
//                                           hasExtent    1 keep an extent, other: none
//   schemata/<dictionary>/indexes/<index>   members, unique, fulltext, service, parameters
//   schemata/<dictionary>/indexes/<index>/members/<member>   lexicalOrder
//   debug                                   attributes   non-zero: trace on the console
#pragma once

#include <odcore/odcore_export.h>

class OdConfig;
class OdClassDict;
class OdIndexDesc;
class OdMetaPersClass;

// Key and section names of the schema attributes and index definitions.
inline constexpr const char* OdKEY_SCHEMATA = "schemata";
inline constexpr const char* OdKEY_CLASSES = "classes";
inline constexpr const char* OdKEY_MEMBERS = "members";
inline constexpr const char* OdKEY_INDEXES = "indexes";
inline constexpr const char* OdKEY_FULLTEXT = "fulltext";
inline constexpr const char* OdKEY_SERVICE = "service";
inline constexpr const char* OdKEY_SERVICES = "services";
inline constexpr const char* OdKEY_UNIQUE = "unique";
inline constexpr const char* OdKEY_DESCENDING = "descending";
inline constexpr const char* OdKEY_PARAMETERS = "parameters";
inline constexpr const char* OdKEY_LEXICAL_ORDER = "lexicalOrder";
inline constexpr const char* OdKEY_SIGNIFICANCE = "significance";
inline constexpr const char* OdKEY_EXTRACTOR = "extractor";
inline constexpr const char* OdKEY_EXPLICIT = "explicit";
inline constexpr const char* OdKEY_INCLUDE_TYPE = "includeType";
inline constexpr const char* OdKEY_INCLUDE_MEMBER = "includeMember";
inline constexpr const char* OdKEY_EXCLUDE_MEMBER = "excludeMember";
inline constexpr const char* OdKEY_USE_INDEXES = "useIndexes";
inline constexpr const char* OdKEY_HAS_EXTENT = "hasExtent";
inline constexpr const char* OdKEY_DEBUG = "debug";
inline constexpr const char* OdKEY_ATTRIBUTES = "attributes";

// "index specification is invalid": the reader reported success but made no description.
inline constexpr int OdERR_INDEX_SPEC_INVALID = -5103;

// Builds the index description of one index definition for the class from the configuration
// under indexPath ("schemata", dictionary, "indexes", index name, then a null). trace is the
// attributes trace switch. 0 with made (the caller appends it to the class), or an error code
// (made ignored).
using OdIndexDefinitionReader = int (*)(OdMetaPersClass* cls, OdClassDict* dict, OdConfig* config,
                                        const char* const* indexPath, int trace,
                                        OdIndexDesc*& made);
// Installs the reader (null: none; the names wait in the class's pending list then).
ODCORE_EXPORT void OdSetIndexDefinitionReader(OdIndexDefinitionReader reader);
ODCORE_EXPORT OdIndexDefinitionReader OdGetIndexDefinitionReader();
