// The description behind a description handle, loaded on demand: the one helper the schema code
// uses wherever a linked handle stands for the description it names.
#pragma once

#include <odcore/odmetahandle.h>

// The description loaded (GetClassPtr mode 1) through handle; null for a null handle or when it
// cannot be loaded.
inline OdMetaType* OdLoadedDesc(OdMetaTypeHandle* handle) {
    if (!handle) return nullptr;
    int err = 0;
    return handle->GetClassPtr(err, 1);
}
