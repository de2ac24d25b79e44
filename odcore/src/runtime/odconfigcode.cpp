// The keys of a configuration that name code, and the comparison of two trees on them (see
// odconfigcode.h). A configuration a peer sends may change any other key; these keys choose the
// code the process runs, and only the program and its protected files set them.
#include "odconfigcode.h"

#include <odcore/odconfigstore.h>
#include <odcore/odconfigtree.h>
#include <odcore/odlockspec.h>

#include <algorithm>
#include <cctype>
#include <tuple>
#include <vector>

#include "odconfigconv.h"

namespace {

// One code-naming key as found: section path, key as written, value.
using CodeKey = std::tuple<std::string, std::string, std::string>;

// The code-naming keys of node and its sections; every key of node itself with allKeys, and
// every key of the root's [variables] with withVariables.
void Collect(const OdConfigTreeNode& node, const std::string& path, bool allKeys,
             bool withVariables, std::vector<CodeKey>& found) {
    for (uint32_t i = 0; i < node.keys.GetPairNum(); ++i) {
        const OdString* key = nullptr;
        const OdString* value = nullptr;
        if (node.keys.Element(i, key, value) != 0 || !key || !value) continue;
        if (allKeys || OdConfigKeyNamesCode(*key))
            found.emplace_back(path, OdConfigText(*key), OdConfigText(*value));
    }
    for (const OdConfigTreeNode* child = node.firstChild; child; child = child->nextSibling) {
        const std::string name = OdConfigText(child->name);
        const bool variables = withVariables && path.empty() && name == "variables";
        Collect(*child, path.empty() ? name : path + "\\" + name, variables, false, found);
    }
}

bool UsesVariables(const OdConfigTreeNode& node) {
    for (uint32_t i = 0; i < node.keys.GetPairNum(); ++i) {
        const OdString* key = nullptr;
        const OdString* value = nullptr;
        if (node.keys.Element(i, key, value) != 0 || !key || !value) continue;
        if (OdConfigKeyNamesCode(*key) && OdConfigText(*value).find("$(") != std::string::npos)
            return true;
    }
    for (const OdConfigTreeNode* child = node.firstChild; child; child = child->nextSibling)
        if (UsesVariables(*child)) return true;
    return false;
}

std::string Describe(const CodeKey& key) {
    return "[" + std::get<0>(key) + "] " + std::get<1>(key) + " = " + std::get<2>(key);
}

}  // namespace

bool OdConfigKeyNamesCode(const OdString& key) {
    std::string name = OdConfigText(key);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static const char* const kCodeKeys[] = {"loadmodule", "defaultmodulepath", "library",
                                            "function"};
    return std::find(std::begin(kCodeKeys), std::end(kCodeKeys), name) != std::end(kCodeKeys);
}

bool OdCodeKeysUseVariables(const OdConfigTreeNode& root) { return UsesVariables(root); }

int OdCompareCodeKeys(const OdConfigTreeNode* current, const OdConfigTreeNode& replacement,
                      bool withVariables, std::string& difference) {
    std::vector<CodeKey> kept, offered;
    if (current) Collect(*current, std::string(), withVariables, withVariables, kept);
    Collect(replacement, std::string(), withVariables, withVariables, offered);
    std::sort(kept.begin(), kept.end());
    std::sort(offered.begin(), offered.end());
    if (kept == offered) return 0;
    // The first line one side has and the other lacks names the change.
    const auto mismatch = std::mismatch(kept.begin(), kept.end(), offered.begin(), offered.end());
    if (mismatch.second != offered.end())
        difference = Describe(*mismatch.second);
    else
        difference = Describe(*mismatch.first) + " (removed)";
    return OdERR_NO_RIGHT;
}
