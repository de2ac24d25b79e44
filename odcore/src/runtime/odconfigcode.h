// The keys of a configuration that name code (a library or module to load, a function of one,
// the directory modules are loaded from), and the comparison of two configuration trees on those
// keys, which a configuration replaced by a peer must keep as they are.
#pragma once

#include <string>

class OdConfigTreeNode;

// 0 when replacement holds exactly the code-naming keys (OdConfigKeyNamesCode) that current holds
// (null: a tree that holds none): the same keys in the same sections with the same values, none
// added and none removed. Otherwise OdERR_NO_RIGHT, with the first difference described in
// difference ("[<section>] <key> = <value>", the section's names joined by "\").
// With withVariables the keys a value can take text from ("$(name)": those of the [variables]
// section and, since a look-up may go on to the enclosing section, those of the root) count as
// naming code too.
int OdCompareCodeKeys(const OdConfigTreeNode* current, const OdConfigTreeNode& replacement,
                      bool withVariables, std::string& difference);
// Whether a code-naming key of the tree takes text of its value from a variable ("$(").
bool OdCodeKeysUseVariables(const OdConfigTreeNode& root);
