// What the maintenance worker tests share: a handle whose running mode is set before the open,
// as the maintenance entry points set it, and the notes the application receives.
#pragma once

#include <odcore/odbase.h>
#include <odcore/odcallback.h>
#include <odcore/odnote.h>

#include <algorithm>
#include <string>
#include <vector>

class MaintenanceHandle : public OdBase {
public:
    void SetRunning(uint16_t bits) { runningMode = bits; }
};

class MaintenanceNotes : public OdExceptionCallback {
public:
    int Information(OdInformation& info) override {
        texts.push_back(std::string(info.text.StrGet() ? info.text.StrGet() : ""));
        codes.push_back(info.value);
        return 0;
    }
    bool Has(const std::string& text) const {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    // The notes that start with the prefix.
    std::vector<std::string> Starting(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const auto& t : texts)
            if (t.rfind(prefix, 0) == 0) found.push_back(t);
        return found;
    }
    // The code of the first note that starts with the prefix; 1 when there is none.
    int CodeOf(const std::string& prefix) const {
        for (size_t i = 0; i < texts.size(); ++i)
            if (texts[i].rfind(prefix, 0) == 0) return codes[i];
        return 1;
    }
    std::vector<std::string> texts;
    std::vector<int32_t> codes;
};
