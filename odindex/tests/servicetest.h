// Stand-ins the tests of the index service share: a database handle with the names and running
// mode a test gives, a shadow transaction at a chosen level, and the service with the
// transaction resource and administration flags the test gives it.
#pragma once

#include <odindex/odbplustree.h>

#include <odcore/odbase.h>
#include <odcore/odtransres.h>

#include <cstdint>
#include <string>

namespace odindextest {

class TestBase : public OdBase {
public:
    explicit TestBase(const std::string& physical, uint16_t running = 0) {
        physicalName = OdString(physical.c_str());
        logicalName = OdString("r1");
        logicalDictName = OdString("dict");
        runningMode = running;
    }
};

class LevelledShadow : public OdShadowTransaction {
public:
    LevelledShadow() : OdShadowTransaction(nullptr, nullptr) {}
    void SetLevel(int value) { level = value; }
};

class TestService : public OdBPlusTreeIndexService {
public:
    OdTransactionResource* resource = nullptr;
    uint16_t flags = 0;

protected:
    OdTransactionResource* CurrentResource() const override { return resource; }
    uint16_t AdminFlags() const override { return flags; }
};

}  // namespace odindextest
