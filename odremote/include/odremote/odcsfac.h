// The connection factory of a database server: its handles serve clients, so it makes no
// connections; buckets and administration objects stay the kernel's local ones until served
// objects are made for them.
#pragma once

#include <odremote/odremote_export.h>

#include <odcore/odconnect.h>

class ODREMOTE_EXPORT OdServerCommFactory : public OdConnectionFactory {
public:
    // Asserts: a server's handle does not connect.
    OdBaseConnection* MakeConnection(OdBase* database) override;
    // Null: the kernel keeps its local bucket and administration.
    OdLocalBucket* MakeServBucket(OdLocalBucket* bucket) override;
    OdAdmin* MakeServAdmin(OdBase* database, uint16_t count) override;
    OdExcept* MakeExcept(OdBase* database) override;
    void GetStorageType(OdString& type) override;
};
