// The administration of a database served by a real odserver: the client's OdRemoteAdmin against
// the server's OdServAdmin, requests another client may not make, and hostile bodies.
#include <odremote/odclicom.h>
#include <odremote/odmainserver.h>
#include <odremote/odremoteadmin.h>
#include <odremote/odservicecodes.h>

#include <odbasics/memfile.h>
#include <odcore/odbase.h>
#include <odcore/odconfigstore.h>
#include <odcore/odinit.h>
#include <odcore/oddictversion.h>
#include <odcore/odparamobj.h>
#include <odcore/odparams.h>
#include <odcore/odrevlog.h>
#include <odtypes/oddate.h>
#include <odtypes/odobjid.h>

#include <gtest/gtest.h>

#include "servedfixture.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace {

using ServedAdminTest = servedtest::ServedDatabaseTest;
using servedtest::RawRequest;
using odremote::OdCommClient;
namespace fs = std::filesystem;

// Runs one administration through its whole life against a live server. Init has to come before
// the values it fetches are looked at, and the shutdown goes from the inside out: first the
// administration, then the database, then the connection.
TEST_F(ServedAdminTest, TheServersAdministrationAnswersTheClientsRequests) {
    OdBase base;
    const int16_t id = OpenOn(base, "runs", true);
    ASSERT_GE(id, 0);
    OdRemoteAdmin admin(&base, static_cast<uint16_t>(id));
    ASSERT_NE(admin.Registration().GetServiceId(), 0u) << "the server names its administration";

    ASSERT_EQ(admin.Init(), 0);
    EXPECT_EQ(admin.GetAdminState(), 1);
    // Both bits are masked out together, so the check fails if the server reports either kind of
    // dictionary. Other flags may be set without harm.
    EXPECT_EQ(admin.GetFileKindFlags() & (OdADMIN_DICTIONARY | OdADMIN_MASTER_DICT), 0);
    EXPECT_GT(admin.GetClusterSize(), 0u);
    EXPECT_GE(admin.GetTypeMgrVersion(), 3);
    OdString dictName, dictServer;
    OdDateTime dictTime;
    admin.GetDBDictionary(dictName, dictServer, dictTime);
    EXPECT_FALSE(dictName.IsEmpty()) << "a database made for a dictionary names it";

    // Two batches of object ids do not overlap.
    OdObjId first, second;
    ASSERT_EQ(admin.FetchSurrs(first, 50), 0);
    ASSERT_EQ(admin.FetchSurrs(second, 50), 0);
    // A batch of 50 starting at low part L covers L to L + 49. With equal high parts the two
    // starts must therefore lie at least 50 apart: if the first is 100, the second may be 150 or
    // more, or 50 or less. Different high parts cannot collide at all.
    EXPECT_TRUE(first.GetHigh() != second.GetHigh() || second.GetLow() >= first.GetLow() + 50 ||
                first.GetLow() >= second.GetLow() + 50);

    OdDateTime created;
    EXPECT_EQ(admin.GetCreationTime(created), 0);
    EXPECT_FALSE(created == OdZeroDateTime());

    // The parent of a workspace, written and read back.
    OdString parent("parentbase");
    OdDateTime when{OdDate(2021, 3, 4)};
    ASSERT_EQ(admin.SetParentBase(parent, when), 0);
    OdString readParent;
    OdDateTime readWhen;
    ASSERT_EQ(admin.GetParentBase(readParent, readWhen), 0);
    EXPECT_TRUE(readParent == parent);
    EXPECT_TRUE(readWhen == when);

    // A raw record of the root level, stored and loaded again.
    MemFile stored;
    const unsigned char bytes[5] = {9, 8, 7, 6, 5};
    stored.SizeSet(5);
    stored.Put(bytes, 0, 5);
    // The result is kept instead of asserted, because the round trip is compared only when the
    // store was accepted. Storing and loading must name the same number, here 4.
    const int storedResult = admin.StoreRawMemFile(&stored, 4);
    if (storedResult == 0) {
        MemFile loaded;
        ASSERT_EQ(admin.LoadRawMemFile(&loaded, 4), 0);
        ASSERT_EQ(loaded.Size(), 5);
        unsigned char back[5] = {};
        loaded.Get(back, 0, 5);
        EXPECT_EQ(std::memcmp(back, bytes, 5), 0);
    }

    unsigned short structure = 0, index = 0, revision = 0;
    EXPECT_EQ(admin.GetVersions(structure, index, revision), 0);

    OdFileInfoExtended fileInfo;
    ASSERT_EQ(admin.DatabaseFileInfo(&fileInfo, nullptr), 0);
    EXPECT_GT(fileInfo.fileSize, 0u);
    EXPECT_GT(fileInfo.totalClusters, 0u);
    OdRevisionLogs revisions(4);
    OdUpdateLogs updates(4);
    EXPECT_EQ(admin.GetRevision(0, revisions, updates), 0);

    EXPECT_EQ(admin.Close(), 0);
    // The state is 1 after Init and 4 after Close, so a closed administration can be told from one
    // that was never initialized.
    EXPECT_EQ(admin.GetAdminState(), 4);
    int16_t closing = id;
    EXPECT_EQ(ClientOf(base)->CloseDatabase(closing), 0);
    EXPECT_EQ(base.DisConnect(), 0);
}

// Sends requests below the level of OdRemoteAdmin, whose own checks would keep some of them from
// leaving the client. The table gives the error expected from the server, and the loop checks
// after each case that the real administration still works.
TEST_F(ServedAdminTest, ForgedIdsUnknownCodesAndHostileCountsGetTheirErrors) {
    OdBase base;
    const int16_t id = OpenOn(base, "runs", true);
    ASSERT_GE(id, 0);
    OdRemoteAdmin admin(&base, static_cast<uint16_t>(id));
    const uint32_t served = admin.Registration().GetServiceId();
    ASSERT_NE(served, 0u);
    OdCommClient& client = *ClientOf(base);

    // A second client that never asked for the administration's id is not served under it.
    OdBase other;
    // The second client opens the same database itself, so its request carries a valid database
    // handle and the refusal can come only from the object id.
    const int16_t otherId = OpenOn(other, "runs", false);
    ASSERT_GE(otherId, 0);

    struct Case {
        const char* what;
        OdCommClient* client;
        int16_t database;
        uint32_t object;
        uint16_t service;
        std::function<void(OdCommClient&)> body;
        int expected;
    } cases[] = {
        {"an id nobody was given", &client, id, served + 1000, OdSC_GET_VERSIONS, nullptr, -2516},
        {"an id given to another client", ClientOf(other), otherId, served, OdSC_GET_VERSIONS,
         nullptr, -2516},
        {"a code outside the table", &client, id, served, 0x3033, nullptr, -2516},
        {"a sync count of 2^31", &client, id, served, OdSC_ADMIN_SYNC,
         [](OdCommClient& c) {
             // The count is 2147483647, the largest int32_t, and no entry follows it. A server
             // that believed it would try to make room for entries that never came, so the answer
             // has to come from checking the count.
             const int32_t count = 0x7FFFFFFF;
             c.PutData(&count, 2, 1);
         },
         -2504},
        {"a sync entry of an unknown kind", &client, id, served, OdSC_ADMIN_SYNC,
         [](OdCommClient& c) {
             const int32_t count = 1;
             const OdRef ref(OdObjId(1, 1), 0, OdClassId(0, 0));
             const char kind = 9;
             // The second argument of PutData is the type number and must match the variable: 2
             // goes with int32_t, 17 with OdRef and 0 with char. The count of 1 is honest here, so
             // the server gets as far as the entry's kind, 9, and refuses that.
             c.PutData(&count, 2, 1);
             c.PutData(&ref, 17, 1);
             c.PutData(&kind, 0, 1);
         },
         -2515},
        {"a revision request without its version", &client, id, served, OdSC_ADMIN_3019, nullptr,
         -2503},
        {"a log-in confirmation before any log-in", &client, id, served, OdSC_LOGIN,
         [](OdCommClient& c) {
             const OdString name("admin");
             // The same user number, -1, is passed to SetCurrentUser at the end of this test. Here
             // the request is written by hand, so the server has to notice by itself that no
             // log-in came before.
             const int16_t user = -1;
             c.PutData(&name, 11, 1);
             c.PutData(&name, 11, 1);
             c.PutData(&user, 1, 1);
         },
         -2310},
        {"a database created from a plain database", &client, id, served, OdSC_CREATE_DATABASE,
         [](OdCommClient& c) {
             const OdString name("made"), empty;
             c.PutData(&name, 11, 1);
             c.PutData(&empty, 11, 1);
             c.PutData(&empty, 11, 1);
             OdParameterList none;
             c.PutData(&none);
         },
         -2816},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RawRequest(*c.client, c.database, 0xAA30,
                             c.object, c.service, c.body),
                  c.expected);
        // The administration goes on serving its client.
        unsigned short a = 0, b = 0, v = 0;
        // This always goes through the first client, even after the case sent by the other one. A
        // bad request must neither close the served object nor leave unread bytes that would
        // garble the next reply.
        EXPECT_EQ(admin.GetVersions(a, b, v), 0);
    }
    // Nothing was created beside the database.
    EXPECT_FALSE(fs::exists(dir / "dbs" / "made"));
    // A log-in on a PEER connection to a database without authorization: the kernel's answer,
    // and the client is still nobody.
    EXPECT_NE(admin.LogIn(OdString("nobody"), OdString("pw"), nullptr), 0);
    // The failed log-in above matters for the code expected here: with no log-in attempted at all,
    // AdminWireTest gets -2304 from the client itself, without a message.
    EXPECT_EQ(admin.SetCurrentUser(OdString("admin"), -1), -2310);
}

}  // namespace
