// The connection factory of a database server: its handles serve clients, so it makes no
// connections. It keeps the served-object registry of its handle's database, and makes the
// database's administration object as the served one (OdServAdmin); buckets stay the kernel's
// local ones.
#pragma once

#include <odremote/odremote_export.h>

#include <odcore/odconnect.h>

#include <memory>

class OdComRegMgr;

class ODREMOTE_EXPORT OdServerCommFactory : public OdConnectionFactory {
public:
    OdServerCommFactory();
    // Ends the serving of the handle: its registry goes (the served objects went before, with
    // the handle's close).
    ~OdServerCommFactory() override;
    // Gives the handle its served-object registry. Called once, after PrepareServe.
    void Serve(OdBase* database);
    // Asserts: a server's handle does not connect.
    OdBaseConnection* MakeConnection(OdBase* database) override;
    // Null: the kernel keeps its local bucket.
    OdLocalBucket* MakeServBucket(OdLocalBucket* bucket) override;
    // An OdServAdmin over the database's files, registered as its served administration.
    OdAdmin* MakeServAdmin(OdBase* database, uint16_t count) override;
    OdExcept* MakeExcept(OdBase* database) override;
    void GetStorageType(OdString& type) override;

private:
    OdBase* served = nullptr;
    std::unique_ptr<OdComRegMgr> registry;
};
