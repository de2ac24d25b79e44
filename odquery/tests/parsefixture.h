// A parse tree over the test dictionary and helpers that parse a text into it and read back the
// result: error codes and texts, the program's type, the kinds of the tree in preorder.
#pragma once

#include <odquery/odoqlerror.h>
#include <odquery/odoqlparse.h>
#include <odquery/odoqltree.h>
#include <odquery/odoqltype.h>
#include <odquery/odsymtab.h>

#include <string>
#include <vector>

#include "treefixture.h"

namespace oqltest {

class ParseFixture : public TreeFixture {
protected:
    void SetUp() override {
        TreeFixture::SetUp();
        Make(MemoryDict());
    }

    // A fresh parse of text: the tree reset and the errors cleared first.
    int Parse(const std::string& text) {
        tree->Reset();
        errors.Clear();
        return OdOqlParseText(text.c_str(), tree.get());
    }

    std::vector<int32_t> Codes() {
        std::vector<int32_t> codes;
        for (int16_t i = 0; i < errors.GetCount(); ++i) codes.push_back(errors[i].Code);
        return codes;
    }
    std::vector<std::string> Messages() {
        std::vector<std::string> texts;
        for (int16_t i = 0; i < errors.GetCount(); ++i) texts.push_back(Text(errors[i].Text));
        return texts;
    }
    // Every error as "<code> <text>", one a line.
    std::string Report() {
        std::string report;
        for (int16_t i = 0; i < errors.GetCount(); ++i)
            report += std::to_string(errors[i].Code) + " " + Text(errors[i].Text) + "\n";
        return report;
    }

    // The name of a node's type; a class by its class name.
    static std::string TypeName(OdOqlTreeNode* node) {
        OdOqlType* type = node && node->Symbol ? node->Symbol->GetType() : nullptr;
        if (!type) return "";
        return Text(type->IsClass() ? type->GetKindName() : type->GetName());
    }
    // The type of the program: that of its last statement.
    std::string ResultType() { return TypeName(tree->RootNode); }

    // Kinds in preorder, each followed by its children in parentheses when it has any.
    static std::string Shape(OdOqlTreeNode* node) {
        if (!node) return "null";
        std::string text = std::to_string(node->Kind);
        if (node->GetChildCount() == 0) return text;
        text += "(";
        for (int32_t i = 0; i < node->GetChildCount(); ++i) {
            if (i) text += " ";
            text += Shape(node->GetChild(i));
        }
        return text + ")";
    }
    std::string Shape() { return Shape(tree->RootNode); }
};

}  // namespace oqltest
