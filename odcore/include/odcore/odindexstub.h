// The built-in stub index service: every operation of the index-service interface as a traced
// no-op. A module whose service is named "stub" hands out a real stub; a module that stands in
// for a missing "verity" library hands out a fake one, which answers -5115 ("index service is
// invalid") to every operation that would create, change or search an index, so that a database
// opens and works while any index work fails visibly. Opening and closing indexes succeed on both.
//
// Trace: with bit 0x00800000 of the debugger stream's level set, every operation writes one line
// to the process-wide debugger stream ("IndexStub::<operation> ..."), nothing otherwise.
#pragma once

#include <odcore/odcore_export.h>
#include <odcore/odindexservice.h>

#include <cstdint>

// Debugger level bit of the stub's trace.
inline constexpr int32_t OdDEBUG_INDEX_STUB = 0x00800000;

class ODCORE_EXPORT OdStubIndexSpec : public OdIndexSpec {
public:
    explicit OdStubIndexSpec(OdIndexService* service);
    ~OdStubIndexSpec() override;
    // False.
    int16_t IsValid() const override;
};

class ODCORE_EXPORT OdStubIndexService : public OdIndexService {
public:
    // realFlag 1: the service "stub"; 0: a fake standing in for a library that failed to load.
    explicit OdStubIndexService(uint16_t realFlag);
    ~OdStubIndexService() override;

    bool IsReal() const { return realFlag != 0; }

    // 0; fake -5115.
    int OpenSession(OdIndexSessionContext* context) override;
    // 0.
    int CloseSession(OdIndexSessionContext* context) override;
    // spec null, then a new OdStubIndexSpec on 0; fake -5115 (spec stays null).
    int CreateIndex(const OdString& name, OdIndexOpenContext* context,
                    OdIndexSpec*& spec) override;
    // Destroys the index spec and nulls it, also when fake; 0, fake -5115.
    int DeleteIndex(OdIndexSpec*& spec) override;
    // 0; fake -5115.
    int DeleteIndex(const OdString& name, unsigned short forUpdate) override;
    // A new OdStubIndexSpec; 0.
    int OpenIndex(const OdString& name, OdIndexOpenContext* context, OdIndexSpec*& spec) override;
    // Destroys the index spec and nulls it; 0.
    int CloseIndex(OdIndexSpec*& spec) override;
    // changed = 0; 0.
    int IsIndexChanged(const OdString& name, OdIndexUpdateContext* context,
                       unsigned short& changed) override;
    // 1.
    int IsSessionOpen() override;
    // 1 for a non-null spec.
    int IsIndexOpen(const OdIndexSpec* spec) override;
    // 1.
    int32_t GetNum(const OdIndexSpec* spec) override;
    // 0.
    int SetStatus() override;
    // Creates nothing: -5105.
    int GetStatus(const OdIndexSpec* spec, short kind, OdIndexStatus*& status,
                  const void* parameter) override;
    // 0; fake -5115.
    int InsertData(OdIndexSpec* spec, OdIndexDataStream* key, OdIndexDataStream* data) override;
    int DeleteData(OdIndexSpec* spec, OdIndexDataStream* key, OdIndexDataStream* data) override;
    // -2026; fake -5115.
    int SearchKey(OdIndexSpec* spec, OdIndexDataStream* key, OdRef& result) override;
    int SearchData(OdIndexSpec* spec, OdIndexDataStream* key, const OdRef& data) override;
    // -1; fake -5115.
    int CompareKeys(OdIndexSpec* spec, OdIndexDataStream* a, OdIndexDataStream* b) override;
    // estimate = 0.9999; 0. Fake: -5115, estimate untouched.
    int EvaluateIndex(OdIndexSpec* spec, OdEvalIndexSpec* eval, float& estimate) override;
    // 0; fake -5115.
    int Flush() override;
    // Adds nothing; 0, fake -5115.
    int Query(OdIndexSpec* spec, OdQSpec* query) override;
    // 0 each.
    int BeginTransaction(OdTransactionResource* resource) override;
    int PrepareTransaction(OdTransactionResource* resource) override;
    int CommitTransaction(OdTransactionResource* resource) override;
    int AbortTransaction(OdTransactionResource* resource) override;
    int DeleteTransaction(OdTransactionResource* resource) override;
    // 0: a stub never joins a transaction's list of index services.
    int HasTransactions() override;
    int HasNestedTransaction() override;
    int HasTransactionCommit() override;
    // 1.
    int CanCollect() override;
    // Null.
    OdPositionalIndexService* cast2OdPositionalIndexService() const override;
    OdStreamIndexService* cast2OdStreamIndexService() const override;

private:
    uint32_t realFlag;
};
