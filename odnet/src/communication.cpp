// The logical-channel base, the records of connection texts and the module information.
#include <odnet/communication.h>

#include <odnet/netdefs.h>

#include "nettrace.h"

#include <odbasics/dllname.h>
#include <odbasics/odloader.h>
#include <odbasics/oderror.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Gives a channel its plain behaviour when no transport stands behind it: sending and receiving
// answer OdCOMM_ERR_NO_LINK, properties and control commands OdCOMM_ERR_NOT_IMPLEMENTED. The state
// field ties the rest together, as closing sets it and IsConnected and GetStat read it. The
// constructor installs a timeout handler that only traces. Beside the channel stand the owned
// texts of OdCommInfo and the module's description.
OdCommUser::~OdCommUser() = default;

Communication::Communication() : timeoutHandler(&Communication::DefaultTimeoutHandler) {}

Communication::~Communication() { state = StateClosed; }

void Communication::Release() {}

bool Communication::IsConnected() { return state == StateOpen; }

int Communication::Send(CommJob*, int) { return OdCOMM_ERR_NO_LINK; }

int Communication::Receive(CommJob*, int) { return OdCOMM_ERR_NO_LINK; }

void Communication::ForceClose() { state = StateClosed; }

int Communication::HandleNetworkInput()
{
    return networkInputHandler ? networkInputHandler->HandleEvent() : 0;
}

// A closed channel answers 0 just as an open one does, so 0 does not mean connected; IsConnected
// tells that.
int Communication::GetStat()
{
    if (state == StateBroken)
        return 3;
    if (state == StateFour)
        return 2;
    return 0;
}

int Communication::SetProperty(int, const char*, int32_t) { return OdCOMM_ERR_NOT_IMPLEMENTED; }

int Communication::GetProperty(int, const char*, int32_t*) { return OdCOMM_ERR_NOT_IMPLEMENTED; }

int Communication::ControlCommand(int, const char*, int32_t) { return OdCOMM_ERR_NOT_IMPLEMENTED; }

// Leaves out 0, which DeliverJob takes as a waiter for any id, and AsyncIDValue. When the counter
// reaches one of them, this call answers 2 and the next ones 3, 4 and so on.
uint32_t Communication::NextID()
{
    uint32_t taken = nextId++;
    if (taken == 0 || taken == AsyncIDValue) {
        nextId = 3;
        return 2;
    }
    return taken;
}

uint32_t Communication::AsyncID() { return AsyncIDValue; }

int Communication::DefaultTimeoutHandler(Communication* channel, int direction)
{
    if (smp_debug* trace = NetTrace()) {
        // The first value covers a null channel; without a link NamePartner writes the same text
        // itself, so its answer needs no check.
        char partner[300] = "???";
        if (channel)
            channel->NamePartner(partner, sizeof partner);
        *trace << "Connection with " << partner << "timed out for "
               << (direction ? "send" : "recv") << endl;
    }
    return 0;
}

const char* Communication::ErrorString(int code) { return OdError(nullptr, nullptr, code, 1); }

OdResourceWatcher* Communication::ResourceWatcher(Communication* channel)
{
    return channel ? channel->watcher : nullptr;
}

// ---- OdCommInfo -------------------------------------------------------------------------------

OdCommInfo::~OdCommInfo()
{
    for (char*& text : texts) {
        std::free(text);
        text = nullptr;
    }
}

// Keeps a copy of its own for the indexes 0 to 4 and ignores others; null clears the entry. The
// value must not be the stored text itself, which is freed before the copy is made.
void OdCommInfo::SetText(int index, const char* value)
{
    if (index < 0 || index >= 5)
        return;
    std::free(texts[index]);
    texts[index] = value ? strdup(value) : nullptr;
}

// ---- Module information -----------------------------------------------------------------------

extern "C" void _GETODDRIVERINFO(char** toolchain, int* version, char** description,
                                 char** buildDate, char** moduleName)
{
    static OdModuleInfoTexts texts;
    OdFillModuleInfo(texts, "Windows Sockets (D)", "odnet", 1344, toolchain, version, description,
                     buildDate, moduleName);
}

extern "C" void _SetCritSect(void*) {}
