// Small readings of parse-tree nodes shared by the builder, the type checker and the name checks.
#pragma once

#include <odquery/odoqltree.h>
#include <odquery/odoqltypesys.h>
#include <odquery/odsymtab.h>

#include <cstdint>
#include <string>

namespace oqlnode {

// The static basic type of a number (OdOqlStaticNumber).
inline OdOqlType* Static(int32_t number) { return OdOqlStaticTypes::Basic(number); }

// The type of a node's symbol; null without node, symbol or type.
inline OdOqlType* TypeOf(OdOqlTreeNode* node) {
    return node && node->Symbol ? node->Symbol->GetType() : nullptr;
}

// The name of a node's symbol; empty without one.
inline std::string NameOf(OdOqlTreeNode* node) {
    return node && node->Symbol && node->Symbol->GetTag() ? node->Symbol->GetTag() : "";
}

}  // namespace oqlnode
