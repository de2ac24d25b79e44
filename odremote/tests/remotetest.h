// Helpers of the message-layer tests: the engine's lower layers set up once per test program, a
// scripted channel that keeps what is sent and hands out prepared buffers, a message-layer end
// whose partner version a test sets, and real pipe pairs over loopback.
#pragma once

#include <gtest/gtest.h>

#include <odremote/odcommunication.h>

#include <odbasics/memfile.h>
#include <odnet/commjob.h>
#include <odnet/communication.h>
#include <odnet/connection.h>
#include <odnet/netdefs.h>
#include <odnet/socket.h>
#include <odsys/odsysctx.h>
#include <odtypes/odstring.h>
#include <odtypes/odtypemgr.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace remotetest {

using Bytes = std::vector<unsigned char>;

// odsys, the type manager and the transport, for the whole test program.
class EngineEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ___OdExtendedContext(1);
        ___OdTypemgrContext(1);
        ___OdCommContext(1);
    }
    void TearDown() override {
        while (OdCommContextCount() > 0) ___OdCommContext(0);
    }
};

inline Bytes Le32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

inline Bytes BufferBytes(const MemFile* file) {
    Bytes out(file ? static_cast<size_t>(file->Size()) : 0);
    if (!out.empty()) file->Get(out.data(), 0, static_cast<int32_t>(out.size()));
    return out;
}

// A channel without a network: Send keeps a copy of every job's bytes; Receive hands out the
// buffers queued with Deliver, in order (ids are copied from the asking job).
class ScriptChannel : public Communication {
public:
    ScriptChannel() { state = StateOpen; }

    int Send(CommJob* job, int) override {
        sent.push_back(BufferBytes(job->Data()));
        return sendResult;
    }
    int Receive(CommJob* job, int blocking) override {
        if (incoming.empty()) return blocking ? OdCOMM_ERR_LINK_BROKEN : OdCOMM_ERR_WOULD_BLOCK;
        Bytes bytes = std::move(incoming.front());
        incoming.pop_front();
        auto* file = new MemFile(0, 64);
        file->SizeSet(static_cast<int32_t>(bytes.size()));
        if (!bytes.empty()) file->Put(bytes.data(), 0, static_cast<int32_t>(bytes.size()));
        job->SetData(file);
        return 0;
    }
    void Deliver(const Bytes& bytes) { incoming.push_back(bytes); }

    std::vector<Bytes> sent;
    std::deque<Bytes> incoming;
    int sendResult = 0;
};

// A message-layer end with a settable partner version that counts its hooks.
class TestComm : public odremote::OdCommunication {
public:
    explicit TestComm(Communication* channel = nullptr, uint16_t partner = 1293)
        : OdCommunication(nullptr), partner(partner) {
        SetChannel(channel);
    }
    int ReadMessage(uint16_t* id) override {
        int kind = 0;
        return ReceiveMessage(id, true, kind);
    }
    uint16_t GetPartnerVersion() const override { return partner; }
    uint16_t GetPartnerProtocolType() const override { return 0; }
    int EnterExchange() override { return ++enters, 0; }
    int LeaveExchange() override { return ++leaves, 0; }
    int NoOperation() override { return 0; }
    using OdCommunication::ReceiveAsClient;

    uint16_t partner;
    int enters = 0;
    int leaves = 0;
};

// Writes a message with the body that write() marshals to a scripted channel and makes it
// readable on the same end: the bytes sent are delivered back and peeked. Returns the bytes sent.
template <typename Write>
Bytes WriteAndReceive(ScriptChannel& channel, TestComm& comm, Write write) {
    uint16_t id = 0;
    EXPECT_EQ(comm.StartWriting(&id, 0), 0);
    comm.PutComRegId(0xAA20, 7);
    write();
    EXPECT_EQ(comm.WriteMessage(0), 0);
    EXPECT_FALSE(channel.sent.empty());
    Bytes sent = channel.sent.empty() ? Bytes() : channel.sent.back();
    channel.Deliver(sent);
    EXPECT_EQ(comm.PeekMessage(nullptr), 0);
    return sent;
}

// The body of a message (its bytes from 40 on).
inline Bytes Body(const Bytes& message) {
    return message.size() > 40 ? Bytes(message.begin() + 40, message.end()) : Bytes();
}

// A message of the new form with the body, as a peer would send it.
inline Bytes MessageWithBody(const Bytes& body, uint16_t clrid = 0xAA20, uint16_t sc = 0x400A) {
    Bytes m(40, 0);
    const uint32_t total = static_cast<uint32_t>(40 + body.size());
    m[0] = 0xCE;
    m[1] = 0xFA;
    std::memcpy(&m[4], &total, 4);
    std::memcpy(&m[16], &clrid, 2);
    std::memcpy(&m[18], &sc, 2);
    m.insert(m.end(), body.begin(), body.end());
    return m;
}

// The port a listening connection is bound to.
inline int PortOf(Connection* listening) {
    return ntohs(listening->readSocket->partner->sin_port);
}

// A client pipe (Communication::Connect) and the server pipe (Communication::Use) over
// loopback, on a port the system chose.
struct PipePair {
    Communication* client = nullptr;
    Communication* server = nullptr;

    bool Open() {
        Connection* listening = nullptr;
        if (Connection::Listen("", "tcp", &listening) != 0) return false;
        const std::string port = std::to_string(PortOf(listening));
        int clientRc = -1;
        std::thread connector([&] {
            clientRc = Communication::Connect("127.0.0.1", port.c_str(), "tcp", &client);
        });
        Connection* accepted = nullptr;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!accepted && std::chrono::steady_clock::now() < deadline) {
            int elapsed = 0;
            if (listening->readSocket->WaitForInput(1, &elapsed) != 1) continue;
            Connection::Accept(listening, &accepted);
        }
        connector.join();
        Connection::FreeConnection(&listening);
        if (!accepted || clientRc != 0) return false;
        return Communication::Use(accepted, &server) == 0;
    }
    ~PipePair() {
        if (client) client->Release();
        if (server) server->Release();
    }
};

}  // namespace remotetest
