// A channel put between a client's message layer and its pipe: it passes every operation on to
// the pipe and lets a subclass look at each job sent and received (tests spy on what a client
// sends, the benchmark counts the traffic).
#pragma once

#include <odnet/commjob.h>
#include <odnet/communication.h>

class ForwardingChannel : public Communication {
public:
    explicit ForwardingChannel(Communication* pipe) : pipe(pipe) {
        state = StateOpen;
        networkInputHandler = pipe->networkInputHandler;
        timeoutHandler = pipe->timeoutHandler;
        timeLimit = pipe->timeLimit;
    }
    int Send(CommJob* job, int blocking) override {
        Sent(*job);
        return pipe->Send(job, blocking);
    }
    int Receive(CommJob* job, int blocking) override {
        const int r = pipe->Receive(job, blocking);
        if (r == 0) Received(*job);
        return r;
    }
    bool IsConnected() override { return pipe->IsConnected(); }
    int GetStat() override { return pipe->GetStat(); }
    uint32_t NextID() override { return pipe->NextID(); }
    uint32_t AsyncID() override { return pipe->AsyncID(); }
    int SetProperty(int n, const char* t, int32_t v) override {
        return pipe->SetProperty(n, t, v);
    }
    int GetProperty(int n, const char* t, int32_t* v) override {
        return pipe->GetProperty(n, t, v);
    }

    Communication* pipe;

protected:
    virtual void Sent(const CommJob&) {}
    virtual void Received(const CommJob&) {}
};
