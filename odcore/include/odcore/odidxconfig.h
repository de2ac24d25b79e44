// Index definitions read from the database configuration: a class's "useIndexes" names indexes
// whose sections turn into an OdIndexDesc with its OdIdxDesc and entry tree (odidxdesc.h).
//
// Sections (DICT the dictionary's logical name, INDEX the index name, MEMBER one member path as
// listed in "members", EXTRACTOR the extractor name, SERVICE the full-text service):
//   schemata/DICT/indexes/INDEX         class, fulltext, service, members, unique, explicit,
//                                       extractor
//   schemata/DICT/indexes/INDEX/members/MEMBER        significance, lexicalOrder, descending
//   schemata/DICT/indexes/INDEX/extractors/EXTRACTOR  includeType, includeMember,
//                                                     excludeMember, parameters
//   schemata/DICT/indexes/INDEX/services/SERVICE      parameters
// With the attributes trace ("attributes" in section "debug") every key taken is echoed on the
// engine console, indented by its depth.
#pragma once

#include <odcore/odcore_export.h>

#include <odtypes/odstring.h>

class OdClassDict;
class OdClassIdentifier;
class OdConfig;
class OdIdxEntry;
class OdIdxFulltextEntry;
class OdIndexDesc;
class OdMetaPersClass;

// Reads the index whose section path is path (schemata, DICT, indexes, INDEX, then an empty
// name) for the class cls. error is set to 0 first; -2003 when "class" names no persistent class
// among cls and its bases, -2105 when a full-text member does not resolve, -5103 when a
// full-text index is made implicit on a member that is no string (the description is returned
// then, but must not be used). Null for a definition that fails (the reason is traced). The
// caller owns the result (Forget).
ODCORE_EXPORT OdIndexDesc* ReadIndexDesc(OdMetaPersClass* cls, OdClassDict* dict, OdConfig* config,
                                         const OdString* path, unsigned short trace, int& error);
// The entry chain of the member path held in path[5] (path[4] is "members"): a class entry per
// step through a class-typed member, a member entry at the end, with the member section's
// "significance" and "lexicalOrder". Null when the path does not resolve. The caller owns it.
ODCORE_EXPORT OdIdxEntry* ReadMemberEntry(OdMetaPersClass* cls, OdClassDict* dict,
                                          OdConfig* config, const OdString* path,
                                          unsigned short trace);
// Appends (key, item) to the entry's parameters for each item of the list held by key in the
// section path, duplicates allowed. Nothing when the key is absent.
ODCORE_EXPORT void AppendListParameter(OdIdxFulltextEntry* entry, OdConfig* config,
                                       const OdString* path, const OdString& key,
                                       const OdString& delimiter);
// The next token of text from pos on, up to the delimiter, trimmed of white space; pos moves
// past the delimiter. A delimiter at the very start of the text is skipped; two in a row
// elsewhere give an empty token. 0, or -2005 when no token is left.
ODCORE_EXPORT int NextToken(const OdString& text, OdString& token, const OdString& delimiter,
                            unsigned short& pos);
// n blanks (at most 42; n must not be negative), for indenting trace lines.
ODCORE_EXPORT const char* IndentString(int n);
// Adds the configured index of that path to cls unless cls has an index of that name: traces
// "Index definition for INDEX", reads it (ReadIndexDesc) and appends it. 0; the reader's error;
// -5103 when the reader gave no description and no error.
ODCORE_EXPORT int AddIndexFromConfig(OdMetaPersClass* cls, OdClassDict* dict, OdConfig* config,
                                     const OdString* path, unsigned short trace);
// The process-wide invalid class identifier (the invalid class id, no dictionary) that
// definitions of no particular class refer to.
ODCORE_EXPORT const OdClassIdentifier* OdInvalidClassIdentifier();
