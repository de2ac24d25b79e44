// Making the stored run dictionary and a run database of it.
#include <nobject/dictclasses.h>
#include <nobject/rundictionary.h>

#include <odcore/odadmin.h>
#include <odcore/odclassdict.h>
#include <odcore/odfactory.h>
#include <odcore/odinit.h>
#include <odtypes/oddate.h>

#include <cstdio>
#include <string>

namespace {

constexpr int kIllegalParam = -2002;

// "YYYY-MM-DD hh:mm:ss", read by position as the associations read it.
OdDateTime GenerationTime() {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::sscanf(kRunDictionaryDate, "%4d-%2d-%2d %2d:%2d:%2d", &year, &month, &day, &hour,
                &minute, &second);
    return OdDateTime(OdDate(static_cast<int16_t>(year), static_cast<int8_t>(month),
                             static_cast<int8_t>(day)),
                      OdTime(static_cast<int8_t>(hour), static_cast<int8_t>(minute),
                             static_cast<int8_t>(second)));
}

// The directory part of a logical name, as the kernel derives a dictionary's association name.
std::string DirectoryPart(const std::string& name) {
    const auto slash = name.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

}  // namespace

int AddRunClasses(OdClassDict& dict) {
    RunDictionaryFactories factories;
    for (OdMetaTypeFactory* const* factory = factories.List(); *factory; ++factory) {
        OdMetaType* desc = (*factory)->Make(&dict);
        if (!desc) return kIllegalParam;
        unsigned short changes = 0;
        const int r = dict.AddDesc(desc, changes, 0, nullptr);
        if (r < 0) return r;
    }
    return 0;
}

int CreateRunDictionary(const OdString& logicalName) {
    const char* text = logicalName.StrGet();
    if (!text || DirectoryPart(text) != RunDictionaryName()->StrGet()) return kIllegalParam;
    OdClassDict dict;
    int r = dict.Connect(OdString(""));
    if (r != 0) return r;
    // Made without factory tables: their generation time is given to the dictionary only below.
    if ((r = dict.Create(logicalName, 0, 0, nullptr)) != 0) return r;
    if ((r = dict.BeginModify()) != 0) {
        dict.Close();
        return r;
    }
    if ((r = AddRunClasses(dict)) != 0) {
        dict.AbortModify();
        dict.Close();
        return r;
    }
    if ((r = dict.EndModify()) != 0) {
        dict.Close();
        return r;
    }
    auto* admin = dynamic_cast<OdLocalAdmin*>(dict.GetAdmin());
    r = admin ? admin->SetCreationTime(GenerationTime()) : OdERR_NO_DATABASE;
    const int closed = dict.Close();
    return r != 0 ? r : closed;
}

int CreateRunDatabase(OdRoot& root, const OdString& dictionaryName, const OdString& databaseName) {
    OdClassDict* dict = nullptr;
    int r = root.GetDictionary(OdString(""), dictionaryName, 1, dict);
    if (r <= 0) {
        delete dict;  // a handle that did not open is the caller's
        return r < 0 ? r : kIllegalParam;
    }
    r = dict->CreateDatabase(databaseName, OdCREATE_LOCAL, nullptr);
    root.UngetDictionary(dict);
    return r < 0 ? r : 0;
}
