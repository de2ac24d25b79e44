// A data file of its own for a dictionary built in memory, so that the dictionary has words,
// revision logs and update logs the maintenance workers compare a database with.
#pragma once

#include <odcore/odadmin.h>
#include <odcore/odclassdict.h>
#include <odcore/oddatafile.h>
#include <odcore/oddblocation.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

class DictionaryFile {
public:
    // Creates the file at path and makes it the dictionary's administration.
    void Attach(OdClassDict* dictionary, const std::string& path) {
        dict = dictionary;
        owner.logicalName = OdString("schema");
        owner.physicalName = OdString(path.c_str());
        owner.isDictionary = true;
        admin = std::make_unique<OdLocalAdmin>(&owner, dict);
        ASSERT_EQ(admin->Open(dict, 1, OdBaseLocation(OdBaseLocation::ExpectedDictionary)), 0);
        dict->SetAdmin(admin.get());
    }
    void Detach() {
        if (!admin) return;
        dict->SetAdmin(nullptr);
        admin->Close();
        admin.reset();
    }
    OdLocalAdmin* Admin() const { return admin.get(); }

private:
    OdClassDict* dict = nullptr;
    OdDataFileOwner owner;
    std::unique_ptr<OdLocalAdmin> admin;
};
