// Names that come out of stored records (the directory of databases, workspace records) and
// become places the kernel opens, connects to or deletes: a database name must stay under the
// database root, and a server must be one this process trusts already.
#pragma once

#include <odcore/odbase.h>
#include <odcore/odconfigstore.h>
#include <odcore/odinit.h>

#include <odtypes/odstring.h>

#include "odbasenames.h"

#include <algorithm>
#include <filesystem>
#include <string>

// A database name read from a stored record stays under the database root: relative, without
// ".." (either slash separates).
inline bool IsConfinedName(const OdString& name) {
    std::string text = OdNameText(name);
    std::replace(text.begin(), text.end(), '\\', '/');
    if (text.empty() || text.front() == '/' || (text.size() > 1 && text[1] == ':')) return false;
    for (const auto& part : std::filesystem::path(text))
        if (part == "..") return false;
    return true;
}

// A server read from a stored record is reached only when it is the in-process one, the parent's
// own server, or one the configuration names.
inline bool IsTrustedServer(const OdString& serverName, const OdBase& parent) {
    if (serverName.IsEmpty() || OdSameNameNoCase(serverName, OdString("LOCAL")) ||
        OdSameName(serverName, parent.GetServer()))
        return true;
    OdRoot** cell = OdBase::ODAX();
    OdRoot* root = cell ? *cell : nullptr;
    OdConfigStore* config = root ? root->GetConfig() : nullptr;
    OdString mapped;
    const OdString section[3] = {OdString("servers"), serverName, OdString()};
    return config && config->Get(OdString("name"), mapped, section) == 0 && !mapped.IsEmpty();
}
