// A parse tree over a running kernel's dictionary (or none), with its own type system and error
// manager; the tree and its types go before the kernel ends.
#pragma once

#include <odquery/odoqlerror.h>
#include <odquery/odoqltree.h>
#include <odquery/odoqltypesys.h>

#include <memory>

#include "oqltestdict.h"

namespace oqltest {

class TreeFixture : public KernelFixture {
protected:
    void TearDown() override {
        tree.reset();
        types.GetTypeList().Clear();
        KernelFixture::TearDown();
    }
    void Make(OdBase* db) { tree = std::make_unique<OdOqlTree>(db, &types, &errors); }

    OdOqlTypeSys types;
    OdOqlErrorMgr errors;
    std::unique_ptr<OdOqlTree> tree;
};

}  // namespace oqltest
