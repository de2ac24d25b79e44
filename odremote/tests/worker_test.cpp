// The server's client records and their worker threads, in one process: the server made as
// odserver makes it, without its main loop, and client lines over the loopback (remotetest.h).
#include <odremote/odmainserver.h>

#include <odcore/odconfigstore.h>
#include <odcore/odinit.h>
#include <odcore/odparams.h>

#include <odbasics/odstream.h>
#include <odsys/condition.h>
#include <odsys/odthread.h>

#include <gtest/gtest.h>

#include "remotetest.h"
#include "serverproc.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class QuietConsole : public _OdServCons {
public:
    void write(const char*) override {}
    void terminateLine() override {}
    void flush() override {}
};

class WorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = (fs::temp_directory_path() / "odremote-worker-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
        const fs::path config = WriteServerConfig(dir);
        OdParameterList params;
        params.Append(OdString("ConfigFile"), OdString(config.c_str()), 0);
        params.Append(OdString("iAmOdaxObjectServer"), OdString("1"), 0);
        ASSERT_GE(InitODAX(OdTHREAD_TRANSACTIONS, params, 0), 1);
        OdInitFunc(1);
        server = new odremote::OdMainServer(OdString("0"), nullptr, &console,
                                            (*OdRoot::RootCell())->GetConfig(), dir.c_str());
    }
    void TearDown() override {
        // As the main loop ends: every record is told to go, and the server waits for them.
        if (server) {
            server->KillAllProcesses();
            delete server;
        }
        OdInitFunc(0);
        while (DeinitODAX() > 0) {
        }
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    fs::path dir;
    QuietConsole sink;
    OdServCons console{&sink};
    odremote::OdMainServer* server = nullptr;
};

// A stop that comes while a client's record is being made, before its worker has begun, must not
// delete the record: its worker is about to serve it. The record counts the thread from the
// start, so the stop closes the line and the worker ends the record.
TEST_F(WorkerTest, AStopBeforeTheWorkerBeganLeavesTheRecordToItsWorker) {
    remotetest::PipePair line;
    ASSERT_TRUE(line.Open());
    line.server->networkInputHandler = nullptr;  // as the listener hands a client's line over
    // The server's section is held as the listener holds it while it makes a record: a worker
    // that counted itself in on its own could not have done so yet.
    server->EnterCS("WorkerTest");
    OdProcess* record = server->FindNewSlot(line.server, 0);
    if (record) line.server = nullptr;  // the record's now
    const int threads = record ? record->ThreadCount() : -1;
    EXPECT_EQ(threads, 1) << "a record whose thread is starting counts it";
    // A stop deletes a record without a counted thread at once.
    if (threads == 1) server->KillAllProcesses();
    server->LeaveCS("WorkerTest");
    // The worker ends the record; the server's end waits for both.
    delete server;
    server = nullptr;
}

// A record whose worker cannot start (no memory for the thread's object) is not kept: kept, it
// would count a thread that never runs, and the server's stop would wait for that thread for
// ever. The records and the workers' count stay as they were, and the stop returns.
TEST_F(WorkerTest, ARecordWhoseWorkerCannotStartIsNotKept) {
    remotetest::PipePair line;
    ASSERT_TRUE(line.Open());
    line.server->networkInputHandler = nullptr;  // as the listener hands a client's line over
    const int records = server->LiveRecords();
    server->EnterCS("WorkerTest");
    const ThreadStartAllocationHook before = SetThreadStartAllocationHook(
        [](const Thread* thread) { return std::strcmp(thread->GetName(), "Client") == 0; });
    OdProcess* record = server->FindNewSlot(line.server, 0);
    SetThreadStartAllocationHook(before);
    EXPECT_EQ(record, nullptr) << "a record kept for a worker that never started";
    if (record) {
        // Ended here, as its worker would have, so that the stop below returns.
        line.server = nullptr;  // the record's
        server->KillProcess(record->pid);
    }
    server->LeaveCS("WorkerTest");
    EXPECT_EQ(server->LiveRecords(), records);
    EXPECT_EQ(server->WorkerWatcher()->GetCondition()->GetValue(), 0);
    // The line is still the framework's, and the server's end waits for nothing.
    delete server;
    server = nullptr;
}

}  // namespace
