// Test doubles of the current transaction for the index services of a database: a shadow
// resource that records the services registered with it, a transaction that answers it for every
// database, and a database handle whose own transaction is that one.
#pragma once

#include <odcore/odbase.h>
#include <odcore/odtransaction.h>
#include <odcore/odtransres.h>

#include <vector>

class RecordingResource : public OdShadowTransaction {
public:
    RecordingResource() : OdShadowTransaction(nullptr, nullptr) {}
    int AddIndexService(OdTransactionalService* service) override {
        added.push_back(service);
        return 0;
    }
    int RemoveIndexService(OdTransactionalService* service) override {
        removed.push_back(service);
        return removeResult;
    }

    std::vector<OdTransactionalService*> added;
    std::vector<OdTransactionalService*> removed;
    int removeResult = 0;
};

class RecordingTransaction : public OdTransaction {
public:
    OdTransactionResource* GetResource(const OdBase*) const override { return &resource; }

    mutable RecordingResource resource;
    std::vector<OdTransactionalService*>& added = resource.added;
    std::vector<OdTransactionalService*>& removed = resource.removed;
    int& removeResult = resource.removeResult;
};

class ServiceBase : public OdBase {
public:
    explicit ServiceBase(OdTransaction* transaction, const char* name = "runs") {
        logicalName = OdString(name);
        ownTransaction = transaction;
    }
    ~ServiceBase() override { ownTransaction = nullptr; }
};
