// The internal (file) transactions of the two databases of one transfer of objects (move, copy,
// check-out): begun together, then committed or aborted so that both keep the transfer or
// neither does.
#pragma once

#include <odcore/odbase.h>

#include <odstore/transact.h>

class TransferFrame {
public:
    TransferFrame(OdBase* source, OdBase* target)
        : sourceFiles(source->InternalTransaction()), targetFiles(target->InternalTransaction()),
          targetRemote(target->GetCommMode() == OdCM_CLIENT) {}

    // 0 or the failing begin's error (nothing stays begun).
    int Begin() {
        if (sourceFiles) {
            if (const int r = sourceFiles->Begin(0); r < 0) return r;
            sourceBegun = true;
        }
        if (targetFiles) {
            if (const int r = targetFiles->Begin(0); r < 0) {
                AbortSource();
                return r;
            }
            targetBegun = true;
        }
        return 0;
    }
    // A database reached through a server commits its part before the source keeps footprints.
    int CommitRemoteTarget(int transferred) {
        if (!targetRemote || transferred < 0) return 0;
        return CommitTarget();
    }
    // The end after the transfer's result r (and a failing step's code): r, or the first error.
    int End(int r, int failed) {
        if (r < 0 || failed < 0) {
            AbortTarget();
            AbortSource();
            return r < 0 ? r : failed;
        }
        int last = 0;
        if (targetRemote) {
            last = CommitSource();
        } else {
            last = CommitTarget();
            if (last >= 0)
                last = CommitSource();
            else
                AbortSource();
        }
        return last < 0 ? last : r;
    }

private:
    int CommitTarget() {
        if (!targetBegun) return 0;
        targetBegun = false;
        const int r = targetFiles->Commit(0);
        return r < 0 ? r : 0;
    }
    int CommitSource() {
        if (!sourceBegun) return 0;
        sourceBegun = false;
        const int r = sourceFiles->Commit(0);
        return r < 0 ? r : 0;
    }
    void AbortTarget() {
        if (targetBegun) targetFiles->Abort(0);
        targetBegun = false;
    }
    void AbortSource() {
        if (sourceBegun) sourceFiles->Abort(0);
        sourceBegun = false;
    }

    TransactionManager* sourceFiles;
    TransactionManager* targetFiles;
    bool targetRemote;
    bool sourceBegun = false;
    bool targetBegun = false;
};

