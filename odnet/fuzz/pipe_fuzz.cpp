// libFuzzer target: arbitrary bytes as what a peer sends on a channel. The bytes stand behind a socket
// of this driver that hands them out as they are asked for, so the receiver thread of a real pipe
// reads packet headers, puts jobs together and delivers them exactly as it does from the network.
// Past the last byte the link counts as closed. A user of the channel meanwhile receives every job of
// sub-key 0 that the receiver delivers, until the channel closes (at the end of the input, or earlier
// when the receiver drops it); then the pipe is released.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

#include <odbasics/odconfig.h>
#include <odnet/commjob.h>
#include <odnet/communication.h>
#include <odnet/connection.h>
#include <odnet/mxpipe.h>
#include <odnet/netdefs.h>
#include <odnet/socket.h>
#include <odsys/condition.h>
#include <odsys/odsysctx.h>

namespace {

// A socket whose partner's bytes are the fuzzer's input; what the pipe writes is dropped.
class InputSocket : public WINSocket {
public:
    InputSocket(const uint8_t* data, size_t size) : data(data), size(size) {}

    int Read(void* buffer, int room, int* count) override
    {
        *count = 0;
        std::lock_guard<std::mutex> lock(mutex);
        if (at >= size || room <= 0)
            return OdCOMM_ERR_LINK_BROKEN;
        // Small reads, so that packets arrive cut at every place the read-ahead can meet.
        size_t take = std::min<size_t>({size - at, size_t(room), 700});
        std::memcpy(buffer, data + at, take);
        at += take;
        *count = int(take);
        return 0;
    }
    int Write(const void*, int length, int, int* count) override
    {
        *count = length;
        return 0;
    }
    int PhysicalBlockSize() override { return 1400; }
    int WaitForInput(int, int*) override { return 1; }
    int WaitForOutputPossible(int, int*) override { return 1; }

private:
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    std::mutex mutex;
};

bool setUp()
{
    ___OdExtendedContext(1);
    ___OdCommContext(1);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = setUp();
    if (!ready)
        return 0;
    auto* socket = new InputSocket(data, size);
    auto* connection = new Connection;
    connection->kind = Connection::KindAccepted;
    connection->readSocket = connection->writeSocket = socket;
    Communication* pipe = nullptr;
    if (Communication::Use(connection, &pipe) != 0 || !pipe) {
        if (pipe)
            pipe->Release();
        else
            Connection::FreeConnection(&connection);
        return 0;
    }
    std::unique_ptr<Condition> completion(Condition::MakeCondition("fuzz job"));
    for (;;) {
        CommJob job(completion.get(), nullptr);
        if (pipe->Receive(&job, 1) != 0)
            break;
    }
    pipe->Release();
    return 0;
}
