// The B+-tree index service "ZIV-Index-Service": one service object serves one database session
// and keeps every persistent index of that database as a B+-tree in one index file, through a
// TransactionZIV, so that a shadow transaction's index changes stay pending (and visible to its
// own cursors only) until its levels end.
//
// Index file of a database: "objects.idx" ("_objects.idx" for a dictionary) in the database's
// directory, or where "indexFilePath" (under "databases"/<logical name>, then the top level)
// puts it. That path is confined to the database's directory or to the directory that
// "indexFileRoot" names; ".." and symbolic links are refused.
//
// Library entries (extern "C"): "GetService", "UngetService", "GetOdZIVIndexServiceInfo",
// "OdInitDll" and "___OdZIVIndexContext".
#pragma once

#include <odindex/odindex_export.h>
#include <odindex/transziv.h>

#include <odcore/odbucket.h>
#include <odcore/odindexleaf.h>
#include <odcore/odindexrun.h>
#include <odcore/odindexservice.h>

#include <cstdint>
#include <string>

class OdConfigStore;
class smp_io;

// An index of the service, as the kernel holds it.
class ODINDEX_EXPORT OdZIVIndexSpec : public OdIndexSpec {
public:
    explicit OdZIVIndexSpec(OdIndexService* service) : OdIndexSpec(service, 0) {}
    ~OdZIVIndexSpec() override;
    int16_t IsValid() const override { return 1; }

    // Owned through the service's TransactionZIV; every data operation binds it to the resource
    // of the transaction current then, so a spec outlives the transactions it serves.
    transaction_cru_t* cursor = nullptr;
    int16_t slot = -1;
    uint16_t changeCounter = 0;  // raised by every successful InsertData and DeleteData
};

// Status kind 4: an entry of the index file's directory.
class ODINDEX_EXPORT OdIndexServiceInformation : public OdIndexStatus {
public:
    OdIndexServiceInformation() : OdIndexStatus(OdINDEX_STATUS_STORAGE) {}
    ~OdIndexServiceInformation() override;

    uint16_t count = 0;     // indexes in the directory
    int32_t position = -1;  // the entry asked for
    OdString name;          // its name, empty beyond the directory
};

// The positional cursors of the service are the kernel's bucket cursors (OdLocalBucketCru of
// odbucket.h): the service keeps their position fields and its own cursor state in them.

// The typed search values and the request of a cursor search (OdIndexSearchSpec) are the
// kernel's records: odcore/odindexservice.h.

class ODINDEX_EXPORT OdBPlusTreeIndexService : public OdPositionalIndexService,
                                               public OdIndexRunService,
                                               public OdIndexLeafService,
                                               public IndexErrorRecorder {
public:
    OdBPlusTreeIndexService();
    // Closes the session.
    ~OdBPlusTreeIndexService() override;

    int OpenSession(OdIndexSessionContext* context) override;
    int CloseSession(OdIndexSessionContext* context) override;
    int CreateIndex(const OdString& name, OdIndexOpenContext* context, OdIndexSpec*& spec) override;
    int DeleteIndex(OdIndexSpec*& spec) override;
    int DeleteIndex(const OdString& name, unsigned short forUpdate) override;
    int OpenIndex(const OdString& name, OdIndexOpenContext* context, OdIndexSpec*& spec) override;
    int CloseIndex(OdIndexSpec*& spec) override;
    int IsIndexChanged(const OdString& name, OdIndexUpdateContext* context,
                       unsigned short& changed) override;
    int IsSessionOpen() override;
    int IsIndexOpen(const OdIndexSpec* spec) override;
    int32_t GetNum(const OdIndexSpec* spec) override;
    int SetStatus() override;
    int GetStatus(const OdIndexSpec* spec, short kind, OdIndexStatus*& status,
                  const void* parameter) override;
    int InsertData(OdIndexSpec* spec, OdIndexDataStream* key, OdIndexDataStream* data) override;
    int DeleteData(OdIndexSpec* spec, OdIndexDataStream* key, OdIndexDataStream* data) override;
    int SearchKey(OdIndexSpec* spec, OdIndexDataStream* key, OdRef& result) override;
    // SearchKey with the entries of the extent's leaf the key was found in, when the search's
    // view is the committed tree alone (TransactionZIV::SearchEntry).
    int SearchKeyInLeaf(OdIndexSpec* spec, OdIndexDataStream* key, OdRef& result, int32_t nodes,
                        OdIndexLeafSink sink, void* context, int32_t& delivered) override;
    int SearchData(OdIndexSpec* spec, OdIndexDataStream* key, const OdRef& data) override;
    int CompareKeys(OdIndexSpec* spec, OdIndexDataStream* a, OdIndexDataStream* b) override;
    int EvaluateIndex(OdIndexSpec* spec, OdEvalIndexSpec* eval, float& estimate) override;
    int Flush() override;
    // Walks the key ranges of the pass (btquery.cpp; see the block below).
    int Query(OdIndexSpec* spec, OdQSpec* query) override;
    int BeginTransaction(OdTransactionResource* resource) override;
    int PrepareTransaction(OdTransactionResource* resource) override;
    int CommitTransaction(OdTransactionResource* resource) override;
    int AbortTransaction(OdTransactionResource* resource) override;
    int DeleteTransaction(OdTransactionResource* resource) override;
    int HasTransactions() override { return 1; }
    int HasNestedTransaction() override { return 1; }
    int HasTransactionCommit() override { return 0; }
    int CanCollect() override { return 0; }
    OdStreamIndexService* cast2OdStreamIndexService() const override { return nullptr; }

    int Seek(OdIndexSpec* spec, OdPositionSpec* position, int32_t offset, short mode,
             OdIndexDataStream* key, OdIndexDataStream* data, unsigned short flag) override;
    int SeekKey(OdIndexSpec* spec, OdPositionSpec* position, OdIndexDataStream* key,
                OdRef& result) override;
    int SeekData(OdIndexSpec* spec, OdPositionSpec* position, OdIndexDataStream* key,
                 const OdRef& data) override;
    int SeekSearch(OdIndexSpec* spec, OdPositionSpec* position, OdIndexSearchSpec* search,
                   OdRef& result) override;
    int CruCreate(short logicalIndexId, OdIndexSpec* spec, OdPositionSpec*& position) override;
    int CruDelete(OdPositionSpec*& position) override;
    int CruCopy(OdPositionSpec*& target, OdPositionSpec* source) override;
    int SeekForward(OdIndexSpec* spec, OdPositionSpec* position, int32_t count,
                    unsigned short flag, const OdIndexRunSlots& slots,
                    int32_t& delivered) override;
    bool MarkRun(OdIndexSpec* spec, OdPositionSpec* position, OdIndexRunMark& mark) override;
    int StandOnRunEntry(OdIndexSpec* spec, OdPositionSpec* position, const uint8_t* key,
                        int32_t keyLength, const uint8_t* datum, int32_t datumLength,
                        int32_t ordinal, const OdIndexRunMark& mark) override;

    void SetLastErrorOnBase(int code) override { OdIndexService::SetLastErrorOnBase(code); }

    // -5103, -5101, -5105 or 0.
    int CheckSpec(const OdIndexSpec* spec);
    // The stored key description of an open index (new[]; the caller frees it with delete[]).
    int GetKeyDescription(const OdIndexSpec* spec, uint16_t& count, membdsc_t*& desc);
    // Appends the descriptors of the member path at count, growing the array (new[]).
    int BuildKeyDescription(OdIndexMP* path, uint16_t& capacity, membdsc_t*& desc,
                            uint16_t& count);
    // Directory and file name of the index file; 0 or -5102 for a path outside the allowed
    // places.
    int MakeIndexFileName(uint16_t adminFlags, std::string& directory, std::string& fileName);
    // The key comparison of the service: components behind a group header, a key that ends
    // early equal to a longer key that begins with it, references by their object identity.
    static int CompareKey(OdTypeMgr* types, uint16_t count, const membdsc_t* desc, int length1,
                          const uint8_t* key1, int length2, const uint8_t* key2, uint8_t storeMode,
                          uint16_t compareMode);

    TransactionZIV* IndexManager() const { return manager; }

    // ---- index query evaluation (btquery.cpp) ----
    // Query (spec, q): walks each key range of q's first index walk (q->bounds->Get(0); no
    // bounds: no range) through a cursor of the current transaction, judges q->element on every
    // key (OdQTXCmpArgs, no object is loaded) and adds each matching reference, with its sort
    // values, through q->Add: undecided (2101) when the key alone could not decide. A lower bound
    // with the equal bit starts at the first entry of its key, without it behind the key; an
    // upper bound with the equal bit ends after the last entry of its key, without it before the
    // first. With q->earlier only its references count, with q->derived only the family of
    // q->classId. q->state: 1 while running, then 3 (every hit decided), 2 (undecided hits) or
    // -1 (failed). Result: 0; -2000 when q's progress receiver stops it (the entries found stay);
    // -2002 without q, element or result list; the error of checking q's index arguments; the
    // cursor's or the walk's error, or an evaluation error (the walk stops there). A hit already
    // in the result list is counted as a duplicate and the walk goes on.
    // Traces by q->debugLevel to the console: above 2 the index name and the result count, above
    // 3 the tree and the statistics of each range, above 4 the number of ranges. The line of
    // every key compared (level 50 and up) shows stored values and goes only to the key trace
    // log, which is off (null) by default.
    static smp_io* SetKeyTraceLog(smp_io* log);  // returns the previous one
    // Appends the printed key: the components of a compound key (the descriptors behind the
    // group header) as "{a,b}", a simple key as its value. 0, or -1 without types, descriptors
    // or key.
    static int PrintKey(OdTypeMgr* types, uint16_t count, const membdsc_t* desc,
                        const uint8_t* key, int keyLength, uint8_t storeMode, OdString& out);
    // Appends one component converted from its stored form (componentLength bytes of at most
    // remaining) through a memory value (memoryValue, or one made here), "<nil>" when no byte
    // is left.
    static void PrintKeyComponent(OdTypeMgr* types, uint8_t valueType, uint32_t lengthParameter,
                                  const uint8_t* key, int remaining, uint8_t storeMode,
                                  int componentLength, OdString& out, void* memoryValue);

protected:
    // The resource of the database's current transaction (null: the trees directly).
    virtual OdTransactionResource* CurrentResource() const;
    // The flag word of the database's administration as the session reads it: 0x01 the
    // configured index file name is used, 0x04 the indexes live in the data file. This service
    // takes 0x04 from the database's administration object (0 without one).
    virtual uint16_t AdminFlags() const;

private:
    int OpenOrCreateIndex(const OdString& name, OdIndexOpenContext* context, OdIndexSpec*& spec,
                          bool create);
    OdZIVIndexSpec* Spec(OdIndexSpec* spec) const;
    int Translate(int code) { return TranslateIndexError(this, code); }
    OdLocalBucketCru* Cursor(OdPositionSpec* position) const;
    // SearchKey and SearchKeyInLeaf (sink null: none handed out).
    [[gnu::always_inline]] inline int SearchKeyHanding(OdIndexSpec* spec, OdIndexDataStream* key,
                                                       OdRef& result, int32_t nodes,
                                                       OdIndexLeafSink sink, void* context,
                                                       int32_t& delivered);
    int LoadRef(OdZIVIndexSpec* spec, const uint8_t* key, const uint8_t* datum, OdRef& result);
    int StoreRef(const OdRef& ref, uint8_t* out);
    int DeliverSeek(transaction_cru_t* c, int mode, int32_t n, OdIndexDataStream* key,
                    OdIndexDataStream* data);
    // Steps of SeekForward without Seek's set-up while the cursor's ordinal is known and the
    // index unchanged since it was placed, as one run of the index's StepRun; made counts the
    // entries reached. INT_MIN when the next step needs Seek's general road.
    int StepRunOnKnownOrdinal(OdZIVIndexSpec* spec, OdLocalBucketCru* cursor, int32_t count,
                              unsigned short flag, const OdIndexRunSlots& slots, int32_t& made);

    TransactionZIV* manager = nullptr;
};

// The library's entries, as the kernel's module loader finds them.
extern "C" {
ODINDEX_EXPORT OdIndexService* _GetService(void* unused);
ODINDEX_EXPORT void _UngetService(OdIndexService* service);
ODINDEX_EXPORT void _GetOdZIVIndexServiceInfo(char** compiler, int* version, char** description,
                                             char** buildDate, char** moduleName);
ODINDEX_EXPORT int _OdInitDll(int attach, int reserved);
ODINDEX_EXPORT int ___OdZIVIndexContext(int on);
}
