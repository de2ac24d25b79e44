// An in-memory configuration object for tests, standing in for the kernel's configuration store.
// Header only; include it as "memconfig.h" (odbasics tests) or "../../odbasics/tests/memconfig.h".
//
//   OdMemConfig config;
//   config.Set("debug/assertMode", "7");         // section "debug", key "assertMode"
//   config.Set("defaultModulePath", "/opt/x");   // top level
//   OdMemConfigInstall installed(config);        // DefaultConfig(&config) until scope end
#pragma once

#include <odbasics/odconfig.h>
#include <odbasics/oderror.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <map>
#include <string>

class OdMemConfig : public OdConfig {
public:
    // Built by the program itself: it may name module directories unless told otherwise.
    OdMemConfig() { SetMayNameModuleDirectories(true); }
    void MayNameModuleDirectories(bool may) { SetMayNameModuleDirectories(may); }
    using OdConfig::MayNameModuleDirectories;

    // Sets a value. The name is the section path and the key joined by '/'.
    void Set(const std::string& name, const std::string& value) { m_values[name] = value; }
    void Remove(const std::string& name) { m_values.erase(name); }
    void Clear() { m_values.clear(); }

    int Get(const char* key, char*& value, const char** section) override {
        const std::string* text = Find(key, section);
        if (!text) return OdERR_CONFIG_NOT_FOUND;
        if (value) {
            std::size_t n = std::min(text->size(), OdCONFIG_TEXT_MAX);
            std::memcpy(value, text->data(), n);
            value[n] = '\0';
        }
        return 0;
    }

    int Get(const char* key, unsigned short& value, const char** section) override {
        const std::string* text = Find(key, section);
        if (!text) return OdERR_CONFIG_NOT_FOUND;
        std::string t = Lower(*text);
        if (t == "0" || t == "false") { value = 0; return 0; }
        if (t == "1" || t == "true") { value = 1; return 0; }
        return OdERR_CONFIG_WRONG_TYPE;
    }

    int Get(const char* key, int32_t& value, const char** section) override {
        const std::string* text = Find(key, section);
        if (!text) return OdERR_CONFIG_NOT_FOUND;
        if (text->empty()) return OdERR_CONFIG_WRONG_TYPE;
        errno = 0;
        char* end = nullptr;
        long long v = std::strtoll(text->c_str(), &end, 0);
        if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX)
            return OdERR_CONFIG_WRONG_TYPE;
        value = static_cast<int32_t>(v);
        return 0;
    }

private:
    const std::string* Find(const char* key, const char** section) const {
        if (!key) return nullptr;
        std::string name;
        for (const char** s = section; s && *s; ++s) {
            name += *s;
            name += '/';
        }
        name += key;
        auto it = m_values.find(name);
        return it == m_values.end() ? nullptr : &it->second;
    }
    static std::string Lower(std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }

    std::map<std::string, std::string> m_values;
};

// Installs a configuration for the lifetime of the guard and restores the previous one after.
class OdMemConfigInstall {
public:
    explicit OdMemConfigInstall(OdConfig& config) : m_previous(DefaultConfig()) {
        DefaultConfig(&config);
    }
    ~OdMemConfigInstall() { DefaultConfig(m_previous); }
    OdMemConfigInstall(const OdMemConfigInstall&) = delete;
    OdMemConfigInstall& operator=(const OdMemConfigInstall&) = delete;

private:
    OdConfig* m_previous;
};
