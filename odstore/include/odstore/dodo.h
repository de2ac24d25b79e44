// The shared handle of a block file. Several DODO objects can share one open block file: the share
// count lives in the block-file handle and the file closes when the last sharer closes. Every
// sharer can add transaction callbacks to one chain, notified after the file's own counters were
// saved or restored. Record operations are called on the held handle under GetMtObj's lock.
#pragma once

#include <odstore/blkfile.h>
#include <odstore/odstore_export.h>
#include <odstore/transact.h>

#include <cstdint>

class OdMTObj;

// One link of a DODO's callback chain: forwards each notification to the held callback, then to
// the next link. Deleting a link deletes the rest of the chain.
class ODSTORE_EXPORT DODOTransactionCallback : public TransactionCallback {
public:
    DODOTransactionCallback() = default;
    ~DODOTransactionCallback() override;
    int Started() override;
    int Committed() override;
    int Aborted() override;
    int Settle() override;

    DODOTransactionCallback* next = nullptr;
};

class ODSTORE_EXPORT DODO {
public:
    DODO() = default;
    ~DODO();
    DODO(const DODO&) = delete;
    DODO& operator=(const DODO&) = delete;

    // -301 when already open; otherwise BlkGen, and on 0 the share count rises.
    int Create(const char* name, BlkCreateParam*& param, TransactionManager* manager);
    // -301 when already open; otherwise BlkOpen, and on 0 or +333 the share count rises.
    int Open(const char* name, BlkOpenParam*& param, TransactionManager* manager);
    // Opens this DODO on the other's file: -302 when the other is not open, -389 when it has no
    // share count or no callback chain, -301 when this one is open already.
    int Share(DODO& other, uint16_t flags, TransactionManager* manager);
    // Lowers the share count and closes the file at 0. When the close fails the DODO keeps its
    // handle and count and returns the error; -302 when not open.
    int Close();
    // Appends a callback (ownership passes) to the end of the shared chain.
    void SetCallback(TransactionCallback* callback);
    void SetIOCallback(OdIOCallback* callback);
    int Status(BlkStateParam*& param);
    int StatusExtended(BlkStateExtParam*& param);
    int FSPConvert(BlkConvertState*& state);
    int FSPMerge(BlkMergeState*& state);
    int FSPCompress(BlkCompressState*& state);
    template <class T>
    int FreeParam(T*& param) {
        return BlkFreeParam(handle, param);
    }
    OdMTObj* GetMtObj();
    static int IsODAXFile(const char* name);

    blkh_t* handle = nullptr;
    uint16_t modeFlags = 0;
    uint16_t fileFlags = 0;
    uint32_t reserved = 0;
    DODOTransactionCallback* callback = nullptr;
    uint8_t flagByte = 0;
};
