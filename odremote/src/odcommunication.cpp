// The message layer: the current message of each thread and the cycle of a message (start,
// write and send; receive, read and end). The marshalling of values lives in odmarshal.cpp.
#include <odremote/odcommunication.h>

#include "odwire.h"

#include <odbasics/memfile.h>
#include <odbasics/odconfig.h>
#include <odbasics/oderror.h>
#include <odcore/odbase.h>
#include <odnet/netdefs.h>
#include <odsys/odtls.h>
#include <odtypes/odtypemgr.h>

namespace odremote {

namespace {

// The thread's record; the engine attaches a thread on its first use.
OdTLS* Record() { return OdTLS::GetThreadLocalStorage(); }

// Falls back to the default type manager when there is no owner or the owner has none.
const OdTypeMgr* OwnersTypeMgr(OdBase* owner) {
    if (owner && owner->GetTypeMgr()) return owner->GetTypeMgr();
    return OdTypeMgr::DefaultTypeMgr(nullptr);
}

}  // namespace

OdCommNotificationHandler::~OdCommNotificationHandler() = default;

OdCommunication::OdCommunication(OdBase* owner) : typeMgr(OwnersTypeMgr(owner)), owner(owner) {}

// Drops only the calling thread's message, and only if it runs over this object's channel;
// messages current on other threads are not touched.
OdCommunication::~OdCommunication() {
    OdCommJob* job = Job();
    if (job && channel && job->channel == channel) SetJob(nullptr);
}

int OdCommunication::FlushAllPipes() {
    ODAX_assert("0", __FILE__, __LINE__);
    return 0;
}

int OdCommunication::HandleEvent() {
    ODAX_assert("0", __FILE__, __LINE__);
    return 0;
}

// ---- the current message ----------------------------------------------------------------------

OdCommJob* OdCommunication::Job() {
    OdTLS* record = Record();
    if (!record || !record->communicationJob) return nullptr;
    // Undoes the conversion made in SetJob, in reverse order. Both sides must go through
    // OdThreadCommItem, so change them together.
    return static_cast<OdCommJob*>(static_cast<OdThreadCommItem*>(record->communicationJob));
}

// Takes ownership of the job and deletes the one it replaces; null just ends the current message.
// Setting the job that is already current changes nothing.
void OdCommunication::SetJob(OdCommJob* job) {
    OdTLS* record = Record();
    if (!record) {
        delete job;
        return;
    }
    OdCommJob* previous = Job();
    // The record is switched before the old job is deleted, so it does not point at a job being
    // destroyed.
    record->communicationJob = job ? static_cast<OdThreadCommItem*>(job) : nullptr;
    if (previous && previous != job) delete previous;
}

// Passes ownership to the caller, who must delete the job or give it back through ReattachJob.
OdCommJob* OdCommunication::DetachJob() {
    OdCommJob* job = Job();
    if (job) Record()->communicationJob = nullptr;
    return job;
}

void OdCommunication::ReattachJob(OdCommJob* job) { SetJob(job); }

// An id of 0 only reads the thread's last id; any other value replaces it. The pointer leads into
// the thread record, so later calls change what it shows.
int32_t* OdCommunication::LastID(uint32_t id) {
    OdTLS* record = Record();
    if (!record) return nullptr;
    if (id != 0) record->lastId = static_cast<int32_t>(id);
    return &record->lastId;
}

// Like the other accessors that return a pointer, this one points into the current job and is dead
// once SetJob replaces or ends that message.
uint16_t* OdCommunication::Clregid() {
    OdCommJob* job = Job();
    return job ? &job->clrid : nullptr;
}

uint32_t* OdCommunication::Objregid() {
    OdCommJob* job = Job();
    return job ? &job->objrid : nullptr;
}

int16_t* OdCommunication::Databaseid() {
    OdCommJob* job = Job();
    return job ? &job->dbid : nullptr;
}

int32_t* OdCommunication::Status() {
    OdCommJob* job = Job();
    return job ? &job->status : nullptr;
}

uint32_t OdCommunication::GetLength() {
    OdCommJob* job = Job();
    return job ? job->length : 0;
}

int32_t OdCommunication::RetCode() {
    OdCommJob* job = Job();
    return job ? job->ret : 0;
}

uint16_t OdCommunication::Servicecode() {
    OdCommJob* job = Job();
    return job ? job->sc : 0;
}

void OdCommunication::SetServiceCode(uint16_t code) {
    if (OdCommJob* job = Job()) job->sc = code;
}

int OdCommunication::GetComRegId(uint16_t& clrid, uint32_t& objrid) {
    OdCommJob* job = Job();
    if (!job) {
        ODAX_assert("job != 0", __FILE__, __LINE__);
        return OdCOMM_ERR_PROTOCOL_MSG;
    }
    clrid = job->clrid;
    objrid = job->objrid;
    return 0;
}

int OdCommunication::PutComRegId(uint16_t clrid, uint32_t objrid) {
    OdCommJob* job = Job();
    if (!job) {
        ODAX_assert("job != 0", __FILE__, __LINE__);
        return OdCOMM_ERR_PROTOCOL_MSG;
    }
    job->clrid = clrid;
    job->objrid = objrid;
    return 0;
}

// Kept for later messages, since StartWriting copies it into each new job, and applied to the
// current message as well.
void OdCommunication::SetDatabaseId(int16_t id) {
    databaseId = id;
    if (OdCommJob* job = Job()) job->dbid = id;
}

uint32_t OdCommunication::AsyncID() {
    return channel ? channel->AsyncID() : Communication::AsyncIDValue;
}

int OdCommunication::GetHostname(char* buffer, int size) {
    OdGetHostname(buffer, size);
    return 0;
}

// A result of 0 leaves the message without a transaction id when SendCurrent asks for one.
uint32_t OdCommunication::CurrentTransactionId() { return 0; }

// ---- writing ------------------------------------------------------------------------------------

int OdCommunication::StartWriting(uint16_t* id, uint16_t subId) {
    if (!channel) return OdCOMM_ERR_NO_LINK;
    // Balanced by the LeaveExchange in AbortWriting, which SendCurrent also calls once the message
    // has gone out.
    EnterExchange();
    uint32_t messageId = 0;
    if (id) {
        messageId = *id;
    } else {
        const int32_t* last = LastID(0);
        // Without an id from the caller the thread's last one is used again, and only a thread
        // that has none yet draws a new one from the channel.
        messageId = (last && *last != 0) ? static_cast<uint32_t>(*last) : channel->NextID();
    }
    // The header has 16 bits for the id, so 0x12345 becomes 0x2345.
    messageId &= 0xFFFF;
    Condition** condition = TLSGetCondition();
    // Room for the header and a few body bytes; Reserve enlarges the file as values are written.
    auto* job = new OdCommJob(condition ? *condition : nullptr, headerArea + 10);
    job->msgId = static_cast<uint16_t>(messageId);
    job->id = messageId;
    job->subId = subId;
    job->dbid = databaseId;
    job->channel = channel;
    SetJob(job);
    if (id) *id = static_cast<uint16_t>(messageId);
    LastID(job->id);
    // Writing begins behind the header area, which stays open until WriteHeader knows the final
    // length and return code.
    job->cursor = headerArea;
    job->length = 0;
    job->status = OdMSG_WRITING;
    return 0;
}

// Also the normal end of a message after sending. The exchange is left even if there is no current
// job.
int OdCommunication::AbortWriting() {
    if (OdCommJob* job = Job()) {
        job->status = OdMSG_IDLE;
        SetJob(nullptr);
    }
    LeaveExchange();
    return 0;
}

// Shared end of requests and replies. Only requests set checkTarget, so a reply may go out with an
// objrid of 0.
int OdCommunication::SendCurrent(int16_t returnCode, bool checkTarget) {
    OdCommJob* job = Job();
    if (!job) {
        ODAX_assert("job != 0", __FILE__, __LINE__);
        return OdCOMM_ERR_STATUS;
    }
    if (checkTarget && job->objrid == 0) {
        AbortWriting();
        return OdCOMM_ERR_NO_SERVICE;
    }
    // Returns from here through WriteHeader keep the message current and the exchange entered;
    // AbortWriting ends both.
    if (!channel || channel->GetStat() != 0) return OdCOMM_ERR_LINK_BROKEN;
    if (job->status != OdMSG_WRITING) return OdCOMM_ERR_STATUS;
    // A request that names its transaction itself (the transaction requests) keeps it.
    if (job->transID == 0 && owner && owner->GetCommMode() == 3 && owner->GetState() == 2)
        job->transID = CurrentTransactionId();
    // Must follow the choice of transID, because the header takes a copy of it.
    if (int rc = job->WriteHeader(typeMgr, GetPartnerVersion(), returnCode, headerArea)) return rc;
    if (!job->Completion()) {
        ODAX_assert("(job->Cond() != 0)", __FILE__, __LINE__);
        AbortWriting();
        return OdCOMM_ERR_STATUS;
    }
    // The job is dropped whatever Send returns, so a failed message has to be written anew.
    const int rc = channel->Send(job, 1);
    AbortWriting();
    return rc;
}

int OdCommunication::WriteMessage(int16_t returnCode, uint16_t*) {
    return SendCurrent(returnCode, true);
}

int OdCommunication::WriteReply(int returnCode) {
    return SendCurrent(static_cast<int16_t>(returnCode), false);
}

// ---- reading ------------------------------------------------------------------------------------

int OdCommunication::ReceiveMessage(uint16_t* id, bool wait, int& kind) {
    if (!channel) return OdCOMM_ERR_NO_LINK;
    Condition** condition = TLSGetCondition();
    auto* job = new OdCommJob(condition ? *condition : nullptr, 0);
    job->id = id ? *id : 0;
    job->msgId = static_cast<uint16_t>(job->id);
    job->channel = channel;
    SetJob(job);
    job->status = OdMSG_RECEIVE_STARTED;
    int rc = channel->Receive(job, wait ? 1 : 0);
    // Receiving without waiting reports an empty channel this way, so callers have one code to
    // test for "nothing there".
    if (rc == OdCOMM_ERR_WOULD_BLOCK) rc = OdCOMM_ERR_EMPTY;
    if (rc == 0) rc = job->ReadHeader(kind, typeMgr, GetPartnerVersion(), headerArea);
    if (rc != 0) {
        // Nothing began: the message goes without the end hook.
        job->status = OdMSG_IDLE;
        SetJob(nullptr);
        return rc;
    }
    // A later StartWriting without an id on this thread picks this number up, so an answer goes
    // out under the id of its request.
    LastID(job->id);
    if (id) *id = static_cast<uint16_t>(job->id);
    // Entered only once the header has been accepted, which is why the error path above has no
    // LeaveExchange. EndReading leaves it.
    EnterExchange();
    job->status = OdMSG_READING;
    return 0;
}

// Waits for the next message that is not a notification. Notifications arriving first go to the
// handler, or are dropped if there is none, and the loop goes on.
int OdCommunication::ReceiveAsClient(uint16_t* id) {
    for (;;) {
        int kind = 0;
        // Set afresh in each round, because ReceiveMessage overwrites it with the id of the
        // notification it delivered.
        uint16_t wanted = id ? *id : 0;
        const int rc = ReceiveMessage(&wanted, true, kind);
        if (rc != 0 || kind != OdMSG_KIND_NOTIFICATION) {
            if (rc == 0 && id) *id = wanted;
            return rc;
        }
        if (notificationHandler) notificationHandler->Handle(this);
        // The handler may have ended the message itself, so it is ended here only if one is still
        // current.
        if (Job()) EndReading();
    }
}

// Does not wait, but a message that is found is really taken and becomes the current one, so the
// caller must finish it with EndReading.
int OdCommunication::PeekMessage(uint16_t* id) {
    int kind = 0;
    return ReceiveMessage(id, false, kind);
}

int OdCommunication::EndReading() {
    OdCommJob* job = Job();
    if (!job) return OdCOMM_ERR_PROTOCOL_MSG;
    // Copied first, since SetJob deletes the job. The caller thus gets the partner's return code
    // as the result.
    const int result = job->ret;
    job->status = OdMSG_IDLE;
    SetJob(nullptr);
    LeaveExchange();
    return result;
}

// ---- cursor helpers of the marshalling ----------------------------------------------------------

OdCommJob* OdCommunication::Writing(int& rc) {
    OdCommJob* job = Job();
    rc = (job && job->status == OdMSG_WRITING && job->Data()) ? 0 : OdCOMM_ERR_PROTOCOL_MSG;
    return rc == 0 ? job : nullptr;
}

OdCommJob* OdCommunication::Reading(int& rc) {
    OdCommJob* job = Job();
    // A body that is used up counts as a protocol error here, whereas Peek reports lost data when
    // some bytes remain but fewer than asked for.
    rc = (job && job->status == OdMSG_READING && job->Data() && job->length != 0)
             ? 0
             : OdCOMM_ERR_PROTOCOL_MSG;
    return rc == 0 ? job : nullptr;
}

// Makes room for n bytes at the cursor without moving it; Wrote does that after the bytes are
// stored. With the cursor at 32 and n = 4 the file must hold 36 bytes and grows only if it is
// shorter.
unsigned char* OdCommunication::Reserve(OdCommJob* job, uint32_t n) {
    MemFile* file = job->Data();
    const uint64_t end = uint64_t{job->cursor} + n;
    if (end > static_cast<uint64_t>(INT32_MAX)) return nullptr;
    if (end > static_cast<uint64_t>(file->Size()) &&
        file->SizeSet(static_cast<int32_t>(end)) != 0)
        return nullptr;
    return odwire::At(file, job->cursor, n);
}

// Both advance together, so the cursor stays at headerArea plus length, the total WriteHeader
// computes.
void OdCommunication::Wrote(OdCommJob* job, uint32_t n) {
    job->cursor += n;
    job->length += n;
}

// Checks against the unread length, not the file size, so bytes behind the announced total are
// never handed out. With length 3, asking for 4 gives OdCOMM_ERR_LOST_DATA and moves nothing.
const unsigned char* OdCommunication::Peek(OdCommJob* job, uint32_t n, int& rc) {
    if (n > job->length) {
        rc = OdCOMM_ERR_LOST_DATA;
        return nullptr;
    }
    const unsigned char* p = odwire::At(job->Data(), job->cursor, n);
    rc = p ? 0 : OdCOMM_ERR_LOST_DATA;
    return p;
}

// While reading, length counts the bytes still unread. n must have passed Peek first, or the
// subtraction would wrap.
void OdCommunication::Consumed(OdCommJob* job, uint32_t n) {
    job->cursor += n;
    job->length -= n;
}

}  // namespace odremote
