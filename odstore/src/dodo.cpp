// The shared block-file handle and its callback chain.

#include <odstore/dodo.h>

#include "blk_p.h"

#include <odstore/bks.h>

#include <odsys/odmtobj.h>

#include <new>

// Several DODO objects can work on one open block file: Create or Open fills the handle and counts
// a share, Share copies it to another DODO, and Close gives the share back, closing the file with
// the last one. Transaction notifications reach the sharers through a linked chain of callbacks,
// where a link runs its own part and then calls the next. Deleting a link deletes the links after
// it.
DODOTransactionCallback::~DODOTransactionCallback() { delete next; }

int DODOTransactionCallback::Started() {
    TransactionCallback::Started();
    if (next) next->Started();
    return 0;
}

int DODOTransactionCallback::Committed() {
    TransactionCallback::Committed();
    if (next) next->Committed();
    return 0;
}

int DODOTransactionCallback::Aborted() {
    TransactionCallback::Aborted();
    if (next) next->Aborted();
    return 0;
}

// The rest of the chain settles even after a failure here, and the first nonzero code wins: own 0
// and next 5 give 5, own 3 and next 5 give 3.
int DODOTransactionCallback::Settle() {
    int r = TransactionCallback::Settle();
    if (next) {
        const int n = next->Settle();
        if (r == 0) r = n;
    }
    return r;
}

DODO::~DODO() {
    if (handle) Close();
}

int DODO::Create(const char* name, BlkCreateParam*& param, TransactionManager* manager) {
    if (handle) return BKS_ERR_EXISTS;
    if (param) {
        fileFlags = param->fileFlags;
        // Bit 0x8 is set in the caller's param just for BlkGen; below, the caller gets the old
        // flags back and this object keeps the bit.
        param->fileFlags |= 0x8;
    }
    const int r = BlkGen(&handle, name, param, manager);
    if (r == 0) {
        modeFlags = param->modeFlags;
        if (!(param->fileFlags & 0x40)) flagByte = 0;
        ++handle->shareCount;
    }
    if (param) {
        param->fileFlags = fileFlags;
        fileFlags |= 0x8;
    }
    return r;
}

int DODO::Open(const char* name, BlkOpenParam*& param, TransactionManager* manager) {
    if (handle) return BKS_ERR_EXISTS;
    const int r = BlkOpen(&handle, name, param, manager);
    // Tests the handle, not r, so a file that opened with a nonzero code still gets its share
    // counted.
    if (handle) {
        modeFlags = handle->mode;
        fileFlags = param->fileFlags;
        if (!(fileFlags & 0x40)) flagByte = 0;
        ++handle->shareCount;
    }
    return r;
}

int DODO::Share(DODO& other, uint16_t flags, TransactionManager*) {
    if (!other.handle) return BKS_ERR_NOT_FOUND;
    if (handle) return BKS_ERR_EXISTS;
    OdAutoSync sync(other.handle->lock);
    if (other.handle->shareCount == 0 || !other.callback) return BLK_ERR_RAW;
    handle = other.handle;
    modeFlags = other.modeFlags;
    // Both objects end with the union: 0x40 shared with 0x8 gives 0x48 in each.
    const uint16_t combined = static_cast<uint16_t>(other.fileFlags | flags);
    fileFlags = combined;
    if (other.fileFlags != combined) other.fileFlags = combined;
    ++handle->shareCount;
    callback = other.callback;
    return 0;
}

int DODO::Close() {
    if (!handle) return BKS_ERR_NOT_FOUND;
    bool last = false;
    {
        OdAutoSync sync(handle->lock);
        if (handle->shareCount > 0) --handle->shareCount;
        last = handle->shareCount == 0;
    }
    if (last) {
        // BlkClose gets a copy, so if it leaves the copy set, the member still reaches the lock to
        // restore the share taken off above.
        blkh_t* h = handle;
        const int r = BlkClose(h);
        if (h) {
            // The file stays open: this DODO keeps its handle and its share.
            OdAutoSync sync(handle->lock);
            ++handle->shareCount;
            return r;
        }
        handle = nullptr;
        callback = nullptr;
        return r;
    }
    handle = nullptr;
    callback = nullptr;
    return 0;
}

// Takes over cb, deleting it when no handle or link is available.
void DODO::SetCallback(TransactionCallback* cb) {
    if (!handle) {
        delete cb;
        return;
    }
    auto* link = new (std::nothrow) DODOTransactionCallback();
    if (!link) {
        delete cb;
        return;
    }
    link->heldCallback = cb;
    if (callback) {
        // Appended at the end of the shared chain, so no sharer's callback is dropped.
        DODOTransactionCallback* last = callback;
        while (last->next) last = last->next;
        // The walk starts at this object's own link, which may lie mid-chain.
        last->next = link;
    } else if (BlkSetCallback(handle, link) != 0) {
        // A file without a transaction manager has no notifications to pass on.
        delete link;
        // With callback still null, Share from this object returns BLK_ERR_RAW.
        return;
    }
    callback = link;
}

void DODO::SetIOCallback(OdIOCallback* cb) {
    if (handle) BlkSetIOCallback(handle, cb);
}

int DODO::Status(BlkStateParam*& param) {
    // Without a file this reports success and leaves param untouched.
    if (!handle) return 0;
    OdAutoSync sync(handle->lock);
    return BlkStatus(handle, param);
}

int DODO::StatusExtended(BlkStateExtParam*& param) {
    if (!handle) return 0;
    OdAutoSync sync(handle->lock);
    return BlkStatusExtended(handle, param);
}

int DODO::FSPConvert(BlkConvertState*& state) {
    return handle ? BlkConvert(handle, state) : BKS_ERR_NOT_FOUND;
}
int DODO::FSPMerge(BlkMergeState*& state) {
    return handle ? BlkMerge(handle, state) : BKS_ERR_NOT_FOUND;
}
int DODO::FSPCompress(BlkCompressState*& state) {
    return handle ? BlkCompress(handle, state) : BKS_ERR_NOT_FOUND;
}

OdMTObj* DODO::GetMtObj() { return handle ? handle->lock : nullptr; }

int DODO::IsODAXFile(const char* name) { return BlkIsODAXFile(name); }
