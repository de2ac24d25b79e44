// The superuser control line: fixed-size requests from an operator's tool, served on the server's
// main thread.
#include <odnet/odserver.h>

#include <odnet/connection.h>
#include <odnet/netdefs.h>
#include <odnet/packet.h>
#include <odnet/socket.h>

#include "nettrace.h"

#include <odsys/smp_io.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A field of the request as text: from offset up to its first zero byte, never past the end.
std::string Field(const unsigned char* request, int offset, int width)
{
    const char* start = reinterpret_cast<const char*>(request) + offset;
    // The scan stops at width, so a field that fills all its bytes needs no terminator: the byte
    // after it already belongs to the next field.
    size_t length = strnlen(start, static_cast<size_t>(width));
    return std::string(start, length);
}

// Requests carry their numbers as decimal text. Field hands atol a terminated copy; on the raw
// bytes a full four-digit code would run on into the first argument. An empty field, or one
// starting with a letter, gives 0, which as a code ends in the default case of Run.
long Number(const unsigned char* request, int offset, int width)
{
    return std::atol(Field(request, offset, width).c_str());
}

void PutWord(unsigned char* record, int offset, uint32_t value)
{
    // The record is a plain byte array with no alignment promised, so the converted word is copied
    // in rather than stored through a uint32_t pointer. The caller keeps offset + 4 inside the
    // record.
    uint32_t wire = H2N(value);
    std::memcpy(record + offset, &wire, 4);
}

// Field widths of the request: the code, the first and the second argument.
constexpr int CodeOffset = 0, CodeWidth = 4;
constexpr int FirstOffset = 4, FirstWidth = 8;
// The second argument takes all that is left of the request, so it can hold a command text as well
// as a number.
constexpr int SecondOffset = 12, SecondWidth = OdSU_RECORD_SIZE - 12;
// For request 512, whose text starts right after the code and runs across both argument fields.
constexpr int CommandTextWidth = OdSU_RECORD_SIZE - 4;

// One record of the numeric list, made under "Server CS" and written after it.
void FillNumericRecord(unsigned char* record, int slot, OdProcess* p)
{
    PutWord(record, 0, static_cast<uint32_t>(slot));
    PutWord(record, 4, p->pid);
    PutWord(record, 8, static_cast<uint32_t>(p->createdDate.year));
    PutWord(record, 12, p->createdDate.month);
    // Marks a record that describes a process. NewListAllProcesses puts 0 here in its closing
    // record, so a reader can tell the end of the list by this word.
    PutWord(record, 16, p->createdDate.day);
    PutWord(record, 20, p->created.hour);
    PutWord(record, 24, p->created.minute);
    PutWord(record, 28, p->created.second);
    PutWord(record, 32, p->ThreadCount());
    PutWord(record, 36, p->RequestedThreadCount());
    PutWord(record, 40, p->GetMessagesR());
    PutWord(record, 44, p->GetMessagesS());
    PutWord(record, 48, p->GetBytesR());
    PutWord(record, 52, p->GetBytesS());
    PutWord(record, 56, 2);
    const char* info = p->GetProcessInfo();
    const char* partner = p->NamePartnersHost();
    size_t infoLength = std::min<size_t>(std::strlen(info), 400);
    // The 70 stands for the 68 bytes of words before the texts and the two terminators. Since info
    // is cut to 400 first, both texts and their zero bytes end within the record.
    size_t partnerLength = std::min<size_t>(std::strlen(partner), OdSU_RECORD_SIZE - 70 - infoLength);
    PutWord(record, 60, 68);
    // The two words at 60 and 64 are the offsets of the texts within the record. With an info of 9
    // characters, info lies at 68 to 76, its zero byte at 77 and the partner's name starts at 78.
    PutWord(record, 64, static_cast<uint32_t>(69 + infoLength));
    std::memcpy(record + 68, info, infoLength);
    record[68 + infoLength] = 0;
    std::memcpy(record + 69 + infoLength, partner, partnerLength);
    record[69 + infoLength + partnerLength] = 0;
}

}  // namespace

OdSuProcess::OdSuProcess(Communication* c, OdServer* s, uint32_t id) : OdProcess(c, s, id)
{
    IncThreadCount();
    if (channel) {
        channel->side = 2;
        if (channel->connection && channel->connection->readSocket)
            channel->connection->readSocket->SetDefaultTimeout(2);
    }
    if (server->console)
        *server->console << "Superuser from " << NamePartnersHost() << endl;
}

int OdSuProcess::FlushAllPipes()
{
    // Run and Exec only mark the process dead; it is removed here, by its own pid, once the state
    // says so.
    if (state == StateDead)
        server->KillProcess(pid);
    return 0;
}

// Collects one request over as many calls as it takes: filled keeps the bytes already received, so
// a request cut in two by the network continues where it stopped. Returns 0 only when request
// holds a whole record; any other code leaves it incomplete.
int OdSuProcess::ReadRequest(const std::atomic<int32_t>& stopCounter)
{
    Connection* c = channel ? channel->connection : nullptr;
    if (!c || !c->readSocket)
        return OdCOMM_ERR_LINK_BROKEN;
    for (;;) {
        int got = 0;
        // Only what is there now is taken: the main thread never waits for a slow tool.
        int rc = c->readSocket->ReadAvailable(request + filled,
                                              static_cast<int>(OdSU_RECORD_SIZE - filled), &got);
        if (rc != 0)
            return rc;
        filled += static_cast<uint32_t>(got);
        if (filled == OdSU_RECORD_SIZE) {
            // Reset before returning, so the next call overwrites request from its start. Run must
            // therefore have taken what it needs from this request before the next read.
            filled = 0;
            return 0;
        }
        // Looked at only while the request is incomplete: a request that has just become whole is
        // still served.
        if (stopCounter.load() != 0)
            return OdCOMM_ERR_LINK_BROKEN;
    }
}

int OdSuProcess::Exec(OdServer* s)
{
    int rc = ReadRequest(s->stopCounter);
    // Nothing more to read yet is no error: the part received stays in request and a later call
    // goes on with it.
    if (rc == OdCOMM_ERR_WOULD_BLOCK)
        return 0;
    if (rc != 0) {
        // A broken line, or an error that leaves the request incomplete: the line closes.
        state = StateDead;
        return 2;
    }
    return Run(s);
}

// Sends exactly one whole record, as the tool reads fixed sizes. Write may take only part of it,
// so the rest is offered again from done. A stop of the server ends the loop between two writes,
// possibly in the middle of a record.
int OdSuProcess::WriteRecord(const unsigned char* record, OdServer* s)
{
    Connection* c = channel ? channel->connection : nullptr;
    if (!c)
        return OdCOMM_ERR_LINK_BROKEN;
    int done = 0;
    while (done < OdSU_RECORD_SIZE) {
        if (s->stopCounter.load() != 0)
            return OdCOMM_ERR_LINK_BROKEN;
        int written = 0;
        int rc = c->Write(record + done, OdSU_RECORD_SIZE - done, 0, &written);
        if (rc != 0)
            return rc;
        done += written;
    }
    return 0;
}

int OdSuProcess::ListAllProcesses(OdServer* s)
{
    // The lines are made under "Server CS" and written after it: no network write holds the lock.
    std::vector<std::string> lines;
    s->EnterCS("ListAllProcesses");
    for (int slot = 0; slot < OdSERVER_PROCESS_SLOTS; ++slot) {
        OdProcess* p = s->slots[slot];
        // Only living processes are listed, which is why the line below can print the fixed word
        // "active" as the state.
        if (!p || p->state != StateAlive)
            continue;
        char line[512];
        // The format pads to two digits but does not cut: 7 prints as 07, a four-digit year in
        // full. A long info text is cut by the size of line, which stays terminated.
        std::snprintf(line, sizeof line,
                      "Slot: %d PID: %lu Created: %2.2d:%2.2d:%2.2d (%2.2d.%2.2d.%2.2d) Info: %s "
                      "State: %s  Threads: %d/%d",
                      slot, static_cast<unsigned long>(p->pid), p->created.hour,
                      p->created.minute, p->created.second, p->createdDate.day,
                      p->createdDate.month, p->createdDate.year, p->GetProcessInfo(), "active",
                      p->ThreadCount(), p->RequestedThreadCount());
        lines.emplace_back(line);
    }
    s->LeaveCS("ListAllProcesses");
    unsigned char record[OdSU_RECORD_SIZE] = {};
    // Three bytes copy the text code with its zero byte; "32" marks a line of the list and "64"
    // the record that ends it. The line itself starts at offset 4.
    std::memcpy(record, "32", 3);
    for (const std::string& line : lines) {
        // Five bytes are kept back: four for the code and one for the terminator. The record is
        // reused, so bytes of a longer earlier line may remain behind the terminator, and the
        // closing record still carries the last line.
        size_t length = std::min<size_t>(line.size(), OdSU_RECORD_SIZE - 5);
        std::memcpy(record + 4, line.data(), length);
        record[4 + length] = 0;
        if (WriteRecord(record, s) != 0)
            return -1;
    }
    std::memcpy(record, "64", 3);
    return WriteRecord(record, s) == 0 ? 0 : -1;
}

int OdSuProcess::NewListAllProcesses(OdServer* s)
{
    std::vector<std::vector<unsigned char>> records;
    s->EnterCS("NewListAllProcesses");
    for (int slot = 0; slot < OdSERVER_PROCESS_SLOTS; ++slot) {
        OdProcess* p = s->slots[slot];
        if (!p || p->state != StateAlive)
            continue;
        // A fresh zeroed record for each process leaves no bytes of another one behind the texts.
        std::vector<unsigned char> record(OdSU_RECORD_SIZE, 0);
        FillNumericRecord(record.data(), slot, p);
        records.push_back(std::move(record));
    }
    s->LeaveCS("NewListAllProcesses");
    for (const auto& record : records) {
        if (WriteRecord(record.data(), s) != 0)
            return 0;
    }
    // The closing record is a copy of the last one with the word at 56 set from 2 to 0, or all
    // zero when nothing was listed. It names no further process.
    std::vector<unsigned char> end =
        records.empty() ? std::vector<unsigned char>(OdSU_RECORD_SIZE, 0) : records.back();
    PutWord(end.data(), 56, 0);
    WriteRecord(end.data(), s);
    return 0;
}

void OdSuProcess::KillOther(OdServer* s, uint32_t otherPid)
{
    // Held from the lookup to the kill, so both work on the same state of the slots.
    s->EnterCS("SuperuserKill");
    OdProcess* other = *s->GetProcess(otherPid);
    // Processes whose info is "Superuser" or "ExternalBackup" go through KillProcess; the others,
    // and a pid that finds no process, go through ReallyKillProcess.
    if (other && (std::strcmp(other->GetProcessInfo(), "Superuser") == 0 ||
                  std::strcmp(other->GetProcessInfo(), "ExternalBackup") == 0))
        s->KillProcess(otherPid);
    else
        s->ReallyKillProcess(otherPid);
    s->LeaveCS("SuperuserKill");
}

int OdSuProcess::Run(OdServer* s)
{
    smp_io* console = s->console;
    const long code = Number(request, CodeOffset, CodeWidth);
    switch (code) {
    case 1:
        return ListAllProcesses(s);
    case 2: {
        uint32_t target = static_cast<uint32_t>(Number(request, FirstOffset, FirstWidth));
        // A line asked to kill itself only marks itself dead, like request 8, instead of being
        // removed while it is still running this request.
        if (target == pid) {
            state = StateDead;
            return 2;
        }
        KillOther(s, target);
        return 0;
    }
    case 4:
        s->ShutDown();
        state = StateDead;
        return 2;
    case 8:
        state = StateDead;
        return 2;
    case 256: {
        long type = Number(request, FirstOffset, FirstWidth);
        if (type >= 1 && type <= 4) {
            // The report goes to the server's own file whatever the request names.
            uint32_t counts[3] = {0, 0, 0};
            s->HeapFunc(static_cast<int>(type), s->HeapFilePath().c_str(), &counts[0],
                        &counts[1], &counts[2]);
            unsigned char record[OdSU_RECORD_SIZE] = {};
            // The three counts HeapFunc filled go back as binary words at 0, 4 and 8; the rest of
            // the record stays zero.
            PutWord(record, 0, counts[0]);
            PutWord(record, 4, counts[1]);
            PutWord(record, 8, counts[2]);
            WriteRecord(record, s);
        } else if (type == 5) {
            Communication::_Debug();
        } else if (type == 6) {
            s->OnDebugRequest();
        } else if (type == 7) {
            std::string level = Field(request, SecondOffset, SecondWidth);
            smp_debug* debugger = GetDebugger();
            if (debugger) {
                // Base 0 lets the operator write the level in decimal, hexadecimal or octal: "16",
                // "0x10" and "020" all give 16.
                debugger->level = static_cast<int32_t>(std::strtol(level.c_str(), nullptr, 0));
                if (console) {
                    char text[32];
                    // The cast through uint32_t keeps a negative level at eight digits: -1 prints
                    // as 0xffffffff.
                    std::snprintf(text, sizeof text, "0x%lx",
                                  static_cast<unsigned long>(static_cast<uint32_t>(debugger->level)));
                    *console << "New debug level " << text << endl;
                }
            }
        } else if (type == 8) {
            s->Command(Field(request, SecondOffset, SecondWidth).c_str(), pid);
        } else if (console) {
            *console << "Request " << type << " is not supported" << endl;
        }
        return 0;
    }
    case 257:
        s->SetVerbose(static_cast<int16_t>(Number(request, FirstOffset, FirstWidth)), 1);
        return 0;
    case 258: {
        uint32_t target = static_cast<uint32_t>(Number(request, FirstOffset, FirstWidth));
        long delta = Number(request, SecondOffset, SecondWidth);
        s->EnterCS("AdjustThreadCount");
        if (OdProcess* other = *s->GetProcess(target))
            other->AdjustThreadCount(static_cast<int16_t>(std::max(-32768L, std::min(32767L, delta))));
        s->LeaveCS("AdjustThreadCount");
        return 0;
    }
    case 259:
        return NewListAllProcesses(s);
    case 512:
        s->Command(Field(request, FirstOffset, CommandTextWidth).c_str(), pid);
        return 0;
    default:
        if (console)
            *console << "protocol error on superuser line" << endl;
        return 0;
    }
}
