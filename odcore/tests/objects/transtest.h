// Helpers of the transaction tests: databases that count as open, resources whose level steps
// are scripted and logged, a storage that records what a commit writes, objects that count their
// refreshes, and index services that record their transaction calls.
#pragma once

#include <odcore/odbase.h>
#include <odcore/odinit.h>
#include <odcore/odtransaction.h>
#include <odcore/odtransres.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kerneltest.h"
#include "objecttest.h"

using CallLog = std::vector<std::string>;

// A handle whose database counts as open: connected, named, state 2 and listed with the root.
class OpenedBase : public OdBase {
public:
    explicit OpenedBase(const std::string& name) : label(name) {
        Connect(OdString(""));
        logicalName = OdString(name.c_str());
        physicalName = OdString(("/data/" + name).c_str());
        dbName = physicalName;
        state = OdOPENED;
        (*ODAX())->ListBase(this);
    }
    const std::string& Name() const { return label; }

private:
    std::string label;
};

// A shadow resource whose level steps are logged as "<step> <database>" and can be made to answer
// a given code instead of doing their work.
class ScriptedResource : public OdShadowTransaction {
public:
    ScriptedResource(OdBase* base, OdObjectSpace* space, CallLog* log, std::string name)
        : OdShadowTransaction(base, space), log(log), name(std::move(name)) {}
    int BeginLevel() override {
        if (onBegin) onBegin();
        log->push_back("begin " + name);
        return beginAnswer ? beginAnswer : OdShadowTransaction::BeginLevel();
    }
    int CommitLevel() override {
        if (onEnd) onEnd();
        log->push_back("commit " + name);
        if (commitAnswer == 0) return OdShadowTransaction::CommitLevel();
        --level;
        return commitAnswer;
    }
    int AbortLevel() override {
        if (onEnd) onEnd();
        log->push_back("abort " + name);
        return OdShadowTransaction::AbortLevel();
    }

    int beginAnswer = 0;
    int commitAnswer = 0;
    std::function<void()> onBegin;  // runs first in every begin, inside the database's lock
    std::function<void()> onEnd;    // runs first in every commit and abort, likewise

private:
    CallLog* log;
    std::string name;
};

// A transaction that makes scripted resources, named after their databases.
class ScriptedTransaction : public OdTransaction {
public:
    explicit ScriptedTransaction(CallLog* log) : log(log) {}
    ScriptedResource* Resource(OdBase* base) const {
        return dynamic_cast<ScriptedResource*>(GetResource(base));
    }

protected:
    OdTransactionResource* MakeResource(OdBase* base, OdObjectSpace* space) const override {
        auto* opened = dynamic_cast<OpenedBase*>(base);
        return new ScriptedResource(base, space, log, opened ? opened->Name() : "?");
    }

private:
    CallLog* log;
};

// A storage that records "begin", "store <low>", "delete <low>", "commit", "abort" and can fail
// the n-th store (1 = first) or the session's commit.
class RecordingStorage : public OdResourceStorage {
public:
    int BeginSession() override {
        log.push_back("begin");
        return beginAnswer;
    }
    int CommitSession() override {
        log.push_back("commit");
        return commitAnswer;
    }
    void AbortSession() override { log.push_back("abort"); }
    int Store(OdObject* object) override {
        ++stores;
        log.push_back("store " + std::to_string(object->GetObjId().GetLow()));
        return stores == failStoreAt ? -2001 : 0;
    }
    int Delete(OdRef& ref) override {
        log.push_back("delete " + std::to_string(ref.GetObjId().GetLow()));
        return 0;
    }
    int CommitBuffers(int level) override {
        log.push_back("commit buffers " + std::to_string(level));
        return 0;
    }
    int AbortBuffers(int level) override {
        log.push_back("abort buffers " + std::to_string(level));
        return 0;
    }
    int DeleteSessionTransaction(OdTransactionResource*) override {
        log.push_back("end session");
        return 0;
    }
    int CleanObjects(OdTransaction*) override {
        log.push_back("clean");
        return 0;
    }

    CallLog log;
    int stores = 0;
    int failStoreAt = 0;
    int beginAnswer = 0;
    int commitAnswer = 0;
};

// An object that counts its refreshes.
class RefreshedObject : public CountedObject {
public:
    RefreshedObject(int* destroyed, uint32_t low) : CountedObject(destroyed, 1, low) {}
    int Refresh() override {
        ++refreshes;
        return 0;
    }
    int refreshes = 0;
};

// An index service that records its transaction calls and can fail them.
class RecordingService : public OdTransactionalService {
public:
    RecordingService(CallLog* log, std::string name, int transactional = 1)
        : log(log), name(std::move(name)), transactional(transactional) {}
    int HasTransactions() override { return transactional; }
    int CommitTransaction(OdTransactionResource*) override {
        log->push_back("commit " + name);
        return commitAnswer;
    }
    int AbortTransaction(OdTransactionResource*) override {
        log->push_back("abort " + name);
        return 0;
    }
    int DeleteTransaction(OdTransactionResource*) override {
        log->push_back("delete " + name);
        return 0;
    }
    int commitAnswer = 0;

private:
    CallLog* log;
    std::string name;
    int transactional;
};

// A kernel with a transaction behaviour of the test's choice and databases that count as open;
// the databases go before the kernel.
class TransactionTest : public KernelTest {
protected:
    void SetUp() override { TempDirTest::SetUp(); }
    void TearDown() override {
        bases.clear();
        KernelTest::TearDown();
    }
    OpenedBase* Open(const std::string& name) {
        bases.push_back(std::make_unique<OpenedBase>(name));
        return bases.back().get();
    }
    std::vector<std::unique_ptr<OpenedBase>> bases;
};
