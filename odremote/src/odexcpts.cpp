// The event dispatchers and the exception objects of a database on the client and on the server.
#include <odremote/odexcpts.h>

#include <odremote/odclicom.h>
#include <odremote/odclient.h>
#include <odremote/oddbmgr.h>
#include <odremote/odmainserver.h>
#include <odremote/odservadmin.h>

#include <odcore/odbase.h>
#include <odcore/odbuffer.h>
#include <odcore/odcache.h>
#include <odcore/odchecker.h>
#include <odcore/odexceptmgr.h>
#include <odcore/odmgr.h>
#include <odcore/odnote.h>
#include <odcore/odondemand.h>
#include <odcore/odtransaction.h>
#include <odcore/odtransres.h>

#include <odbasics/odstream.h>
#include <odsys/condition.h>

#include "odadminwire.h"
#include "odbucketwire.h"
#include "odsrvutil.h"

#include <memory>

using Comm = odremote::OdCommunication;
using odremote::adminwire::kTypeRef;

namespace {

// Answered when the message reaches no usable communication, exception object or buffer cache.
constexpr int kNoLink = -2501;
constexpr int kNotServed = -2516;
// Answered when the cache cannot give a changed object a registered buffer.
constexpr int kNotStoredHere = -2017;
constexpr int kIllegalParameter = -2002;
constexpr char kTypeInt = 7;

// ---- the server's side -------------------------------------------------------------------------

// The calling thread's message cells and current client, kept while a message for another
// exchange is written (and read) on it: the current message, the last message id and the client
// the thread serves (whose version the marshalled forms follow). The target client, when given,
// is the thread's current one meanwhile.
class SavedMessage {
public:
    // Detaching the message comes first, so writing an event cannot disturb the request that is
    // still being read or answered. The destructor puts the message, the last id and the current
    // process back on every way out.
    explicit SavedMessage(OdProcess* target = nullptr)
        : job(Comm::DetachJob()), cell(OdGetCurrentProcess()) {
        if (const int32_t* last = Comm::LastID(0)) lastId = *last;
        if (cell) {
            process = *cell;
            // Stays in force for the lifetime of this object, so it has to be declared before the
            // event for the target client is marshalled.
            if (target) *cell = target;
        }
    }
    ~SavedMessage() {
        Comm::ReattachJob(job);
        if (int32_t* last = Comm::LastID(0)) *last = lastId;
        if (cell) *cell = process;
    }
    // The id as it was on construction; the thread's own cell may have moved on with the event
    // since then.
    int32_t LastId() const { return lastId; }

    SavedMessage(const SavedMessage&) = delete;
    SavedMessage& operator=(const SavedMessage&) = delete;

private:
    OdCommJob* job;
    int32_t lastId = 0;
    OdProcess** cell;
    OdProcess* process = nullptr;
};

// The client the calling thread serves, with its communication; null otherwise.
OdClient* ServedClient() {
    // The cast fails for processes that are not remote clients, such as internal ones, and the
    // callers then skip the event.
    OdProcess** cell = OdGetCurrentProcess();
    auto* client = cell ? dynamic_cast<OdClient*>(*cell) : nullptr;
    return client && client->Comm() ? client : nullptr;
}

// The server's console when the verbose level is above 4.
OdServCons* EventConsole() {
    odremote::OdMainServer* server = odremote::OdMainServer::GetOdMainServerContext();
    return server && server->GetVerbose() > 4 ? server->Console() : nullptr;
}

// Starts an event message on the id and addresses it to the exception object (object id: the
// exception object's service id, 1 when it has none).
int StartEvent(Comm* c, uint16_t id, uint16_t code, uint32_t objectId) {
    // A failure after the start drops the message here, so a caller that gets an error simply
    // returns and does not abort the writing again.
    int r = c->StartWriting(&id, 0);
    if (r != 0) return r;
    r = c->PutComRegId(OdCR_EVENT, objectId != 0 ? objectId : 1);
    if (r != 0) {
        c->AbortWriting();
        return r;
    }
    c->SetServiceCode(code);
    return 0;
}

// Sends the event written so far; a failed marshalling r drops it.
int SendEvent(Comm* c, int r) {
    // Callers chain their PutData calls and pass the first error here, which makes this the one
    // place where a started event is either sent or dropped.
    if (r != 0) {
        c->AbortWriting();
        return r;
    }
    return c->WriteMessage(0);
}

// The client word a served transaction was registered with; 0 without.
uint32_t ClientWordOf(const OdTransaction* transaction, const OdBase* database) {
    // The resource is looked up per database, since one transaction may have a different word for
    // each.
    const OdTransactionResource* resource = transaction ? transaction->GetResource(database) : nullptr;
    return resource ? resource->GetUserWord() : 0;
}

}  // namespace

// ---- dispatchers ------------------------------------------------------------------------------------

OdEventDispatcher::~OdEventDispatcher() = default;

// Reads nothing; Handle then ends the message.
int OdEventDispatcher::Dispatch(Comm*) { return 0; }

// Ends the reading only when the dispatcher has not done so. The handlers normally end it
// themselves, and the thread may have no job or a different state by then. The result of Dispatch
// is not used.
void OdEventDispatcher::Handle(Comm* communication) {
    Dispatch(communication);
    if (OdCommJob* job = Comm::Job(); job && job->status == OdMSG_READING)
        communication->EndReading();
}

int OdClientEventDispatcher::Dispatch(Comm* communication) {
    OdBase* database = communication ? communication->GetDatabase() : nullptr;
    OdExcept* except = database ? database->GetExcept() : nullptr;
    // Nobody can take the event, but the message still has to be finished to free the channel for
    // the next one.
    if (!except) {
        if (communication) communication->EndReading();
        return kNoLink;
    }
    int result = 0;
    except->Serve(communication, result);
    return result;
}

// ---- OdClientExcept ----------------------------------------------------------------------------------

OdClientExcept::OdClientExcept(OdBase* database) : OdLocalExcept(database) {
    SetResourceWatcher(new OdLockableResourceWatcher);
}

// Runs one event on the client. The watcher counts the handlers that are running, and each handler
// ends the reading itself, as does the default branch. The outcome is both stored in result and
// returned.
int OdClientExcept::Serve(OdClientServerComm* kernelView, int& result) {
    auto* c = dynamic_cast<Comm*>(kernelView);
    if (!c) return result = kNoLink;
    if (resourceWatcher) {
        // The count of running handlers, negative once the watcher is closed.
        const int r = resourceWatcher->IncrementCounter();
        // The object is being closed: the event is read off and dropped without reaching a
        // handler.
        if (r < 0) {
            c->EndReading();
            return result = r;
        }
    }
    switch (c->Servicecode()) {
        case odremote::OdEV_ACTION_STARTING: result = ReadActionStarting(c); break;
        case odremote::OdEV_ACTION_PENDING: result = ReadActionPending(c); break;
        case odremote::OdEV_ACTION_TERMINATED: result = ReadActionTerminated(c); break;
        case odremote::OdEV_WATCH: result = ReadWatch(c); break;
        case odremote::OdEV_INFORMATION: result = ReadInformation(c); break;
        default:
            c->EndReading();
            result = kNotServed;
            break;
    }
    if (resourceWatcher) resourceWatcher->DecrementCounter();
    return result;
}

int OdClientExcept::ReadActionStarting(Comm* c) {
    c->EndReading();
    // An abort given to the previous action must not stop the new one.
    lastPendingResult = 0;
    OdExcMgr* manager = database ? database->GetExcMgr() : nullptr;
    return manager ? manager->ActionStarting() : 0;
}

int OdClientExcept::ReadActionTerminated(Comm* c) {
    c->EndReading();
    OdExcMgr* manager = database ? database->GetExcMgr() : nullptr;
    return manager ? manager->ActionTerminated() : 0;
}

// Only an abort is sent. For any other answer the server finds no message when it peeks and
// carries on, so a reply would be superfluous.
int OdClientExcept::Answer(Comm* c, int answer, uint32_t objectId) {
    lastPendingResult = answer;
    if (answer != odremote::OdEV_STATE_ABORT) return 0;
    // The answer takes the id of the message just read (the thread's last id).
    int r = c->StartWriting(nullptr, 0);
    if (r == 0) r = SetServiceId(c, odremote::OdEV_ABORT);
    if (r == 0) {
        // The abort goes back to the exception object that sent the event, whose id the caller
        // noted while reading.
        if (uint32_t* id = c->Objregid()) *id = objectId;
    }
    r = SendEvent(c, r);
    return r != 0 ? r : odremote::OdEV_STATE_ABORT;
}

int OdClientExcept::ReadActionPending(Comm* c) {
    int16_t count = 0;
    const int read = c->GetData(&count, odremote::kTypeShort, 1);
    // Taken before EndReading, because the id belongs to the message being read.
    const uint32_t objectId = c->Objregid() ? *c->Objregid() : 0;
    c->EndReading();
    if (read != 0) return read;
    // The abort has been sent already; later pending events of the same action are neither shown
    // to the manager nor answered again.
    if (lastPendingResult == odremote::OdEV_STATE_ABORT) return odremote::OdEV_STATE_ABORT;
    OdExcMgr* manager = database ? database->GetExcMgr() : nullptr;
    return Answer(c, manager ? manager->ActionPending(count) : 0, objectId);
}

// The fields are read in the order in which OdServerExcept::Information writes them: number, text,
// second text.
int OdClientExcept::ReadInformation(Comm* c) {
    OdInformation info;
    int32_t value = 0;
    int read = c->GetData(&value, kTypeInt, 1);
    if (read == 0) read = c->GetData(&info.text, odremote::kTypeString, 1);
    if (read == 0) read = c->GetData(&info.secondText, odremote::kTypeString, 1);
    const uint32_t objectId = c->Objregid() ? *c->Objregid() : 0;
    c->EndReading();
    if (read != 0) return read;
    info.value = value;
    if (lastPendingResult == odremote::OdEV_STATE_ABORT) return odremote::OdEV_STATE_ABORT;
    return Answer(c, Information(info), objectId);
}

// Reads a watch event and passes it to the transaction that set the watch. The order of the fields
// and both version tests must match OdServerExcept::Watch; a difference on one side shifts
// everything that follows.
int OdClientExcept::ReadWatch(Comm* c) {
    const uint16_t version = c->GetPartnerVersion();
    OdRef object, related;
    uint16_t kind = 0, flags = 0;
    OdWatchSpec spec;
    OdDepthMode noteDepth = OdFLAT;
    uint32_t transactionWord = 0;
    OdClientId cause;
    int r = c->GetData(&object, kTypeRef, 1);
    if (r == 0) r = c->GetData(&related, kTypeRef, 1);
    if (r == 0) r = c->GetData(&kind, odremote::kTypeWord, 1);
    if (r == 0) r = c->GetData(&spec.watchMode, odremote::kTypeWord, 1);
    if (r == 0) r = c->GetDepthMode(spec.depthMode);
    if (r == 0) r = c->GetData(&spec.watcherKey, odremote::kTypeDWord, 1);
    if (r == 0) r = c->GetData(&flags, odremote::kTypeWord, 1);
    // An older server does not send this word. It then stays 0, and the search below takes the
    // first resource whose word is 0.
    if (r == 0 && version >= odremote::OdEV_CLIENT_WORD_VERSION)
        r = c->GetData(&transactionWord, odremote::kTypeDWord, 1);
    if (r == 0) r = c->GetDepthMode(noteDepth);

    // A changed object's record goes into the cache before anyone is told.
    std::unique_ptr<OdPersClassBuffer> buffer;
    // Only kind 3 carries a record: the class number and then the buffer's data.
    if (r == 0 && kind == 3) {
        int16_t classNumber = 0;
        r = c->GetData(&classNumber, odremote::kTypeShort, 1);
        OdMgr* manager = database ? database->GetMgr() : nullptr;
        OdBufferCollection* cache = manager ? manager->GetBuffers() : nullptr;
        if (r == 0 && !cache) r = kNoLink;
        if (r == 0) {
            uint32_t owner = 0;
            int16_t level = 0;
            // Supplies the owner and level under which the buffer is registered in the cache
            // below.
            odremote::bucketwire::BufferOwner(database, owner, level);
            buffer = std::make_unique<OdPersClassBuffer>(cache, owner, database->GetTypeMgr());
            OdObjId id = object.GetObjId();
            unsigned short ok = 0, hit = 0;
            // Success needs three things: a zero result, the ok flag and an entry. The entry is
            // used below without a further test.
            if (buffer->Register(ok, id, hit, level, OdREG_READ_UPDATE, 1) != 0 || !ok ||
                !buffer->GetEntry())
                r = kNotStoredHere;
        }
        if (r == 0) {
            OdRecordHeader header;
            // The header is built from the reference and the class number just read. The class
            // version is the newest one this client knows, not one taken from the message.
            header.objectLow = object.GetObjId().GetLow();
            header.objectHigh = object.GetObjId().GetHigh();
            header.classNumber = static_cast<uint16_t>(classNumber);
            header.classVersion =
                odremote::bucketwire::NewestClassVersion(database, header.classNumber);
            buffer->WriteHeader(header);
            r = c->GetDataBuf(buffer.get());
        }
        // The entry is held only after its data has arrived, so a failed read leaves nothing held.
        if (r == 0) buffer->GetEntry()->Hold();
    }
    if (r == 0 && version >= odremote::OdEV_CAUSE_VERSION) {
        r = c->GetData(&cause.clientWord, odremote::kTypeDWord, 1);
        if (r == 0) r = c->GetData(&cause.transactionWord, odremote::kTypeDWord, 1);
    }
    // Reached after errors too, so that the message is finished in every case and before the
    // database's lock is taken.
    c->EndReading();
    if (r != 0 || !database) return r;

    auto* client = dynamic_cast<odremote::OdCommClient*>(c);
    MTXChecker lock("OdClientExcept::ReadWatch", 1, database);
    OdTransactionResource* resource = nullptr;
    // Walks the database's transaction resources until one has the word the server sent. The user
    // word is first translated by the client into the form used on the wire.
    for (int i = 0;; ++i) {
        // The end of the resources: no transaction of this client watches.
        if (database->GetTransactionResource(resource, i) != 0 || !resource) return 0;
        const uint32_t word = client ? client->ClientWordOf(resource->GetUserWord()) : 0;
        if (word == transactionWord) break;
    }
    OdTransaction* transaction = resource->GetTransaction();
    // These objects live on the stack and the note only points to them, so they are valid just for
    // the duration of the Watch call.
    OdOnDemand objectRef(object, database, transaction);
    OdOnDemand relatedRef(related, database, transaction);
    OdObjectNote note(&objectRef, &relatedRef, kind, noteDepth, flags);
    note.origin = &cause;
    return Watch(transaction, &note, &spec, buffer.get());
}

// ---- OdServerExcept ----------------------------------------------------------------------------------

OdServerExcept::OdServerExcept(OdBase* database) : OdExcept(database) {}

int OdServerExcept::ActionStarting() { return 0; }
int OdServerExcept::ActionTerminated() { return 0; }

// Tells the client that an action is still running and looks for an abort. The event uses the id
// of the running request, so the client's answer can be told apart from other traffic. Each case
// without a usable client or answer returns 0 and the action goes on.
int OdServerExcept::ActionPending(short count) {
    if (!database || !(flags & EVENTS_ENABLED)) return 0;
    // Once the client has aborted, the answer is repeated without another exchange.
    if (lastPendingResult == odremote::OdEV_STATE_ABORT) return odremote::OdEV_STATE_ABORT;
    if (!TestIfPending()) return 0;
    OdClient* client = ServedClient();
    if (!client) return 0;
    if (OdServCons* out = EventConsole())
        out->printf("\n\tPending %d to %s[%d] ", int(count),
                    odremote::TextOf(client->ClientName()).c_str(), int(client->pid));
    odremote::OdCommServer* c = client->Comm();
    // Must precede StartEvent: the request being served is set aside here and comes back when the
    // function returns, with its last id unchanged.
    SavedMessage saved;
    // The request being served has the thread's last id: the event and its answer take it.
    uint16_t id = static_cast<uint16_t>(saved.LastId());
    const int16_t value = count;
    int r = StartEvent(c, id, odremote::OdEV_ACTION_PENDING, serviceId);
    if (r != 0) return r;
    r = SendEvent(c, c->PutData(&value, odremote::kTypeShort, 1));
    if (r != 0) return r;
    // Without a message to read for this id there is no abort, and the action continues.
    if (c->PeekMessage(&id) != 0) return 0;
    // Only the client's abort answer carries the request's id while the request runs; anything
    // else is dropped and the action goes on.
    const bool abort = c->Servicecode() == odremote::OdEV_ABORT;
    c->EndReading();
    if (!abort) return 0;
    lastPendingResult = odremote::OdEV_STATE_ABORT;
    return odremote::OdEV_STATE_ABORT;
}

// Sends a change to the client that set the watch, which may be another one than the client whose
// request caused it. A missing client or channel is no error and answers 0.
int OdServerExcept::Watch(const OdTransaction* transaction, OdObjectNote* note, OdWatchSpec* spec,
                          OdPersClassBuffer* buffer) {
    if (!database || !(flags & EVENTS_ENABLED) || !transaction || !note || !spec) return 0;
    // The client that owns the watching transaction is told on its own channel.
    auto* client = const_cast<OdClient*>(transaction->GetClient());
    odremote::OdCommServer* c = client ? client->Comm() : nullptr;
    if (!c) return 0;
    // A note without an object or related object sends a default reference, so the layout of the
    // message stays the same.
    const OdRef object = note->object ? note->object->GetRef() : OdRef();
    const OdRef related = note->related ? note->related->GetRef() : OdRef();
    if (OdServCons* out = EventConsole()) {
        out->printf("\n\tNotify of ");
        OdServAdmin::TraceRef(object, static_cast<int>(note->depthMode));
        out->printf("with %d to %s[%d]; ", int(note->eventKind),
                    odremote::TextOf(client->ClientName()).c_str(), int(client->pid));
    }
    // The watching client becomes the thread's current one, so that references, depths and buffers
    // are written in the form its version understands.
    SavedMessage saved(client);
    const uint16_t version = client->ClientVersion();
    const uint32_t watchWord = ClientWordOf(transaction, database);
    // The transaction whose change is told: the one the calling thread runs.
    const OdTransaction* cause = database->CurrentTransaction();
    auto* causeClient = cause ? cause->GetClient() : nullptr;
    // The cause is sent as the client's process number and transaction word. Both are 0 when no
    // transaction is current.
    const uint32_t causeNumber = causeClient ? causeClient->pid : 0;
    const uint32_t causeWord = ClientWordOf(cause, database);
    // The asynchronous id is used here because the watching client is not waiting on this thread's
    // request, whose id would mean nothing on its channel.
    int r = StartEvent(c, static_cast<uint16_t>(c->AsyncID()), odremote::OdEV_WATCH, serviceId);
    if (r != 0) return r;
    r = c->PutData(&object, kTypeRef, 1);
    if (r == 0) r = c->PutData(&related, kTypeRef, 1);
    if (r == 0) r = c->PutData(&note->eventKind, odremote::kTypeWord, 1);
    if (r == 0) r = c->PutData(&spec->watchMode, odremote::kTypeWord, 1);
    if (r == 0) r = c->PutDepthMode(spec->depthMode);
    if (r == 0) r = c->PutData(&spec->watcherKey, odremote::kTypeDWord, 1);
    if (r == 0) r = c->PutData(&note->eventFlags, odremote::kTypeWord, 1);
    // Tested against the watching client's version, as is the cause below; ReadWatch makes the
    // same two tests from its side.
    if (r == 0 && version >= odremote::OdEV_CLIENT_WORD_VERSION)
        r = c->PutData(&watchWord, odremote::kTypeDWord, 1);
    if (r == 0) r = c->PutDepthMode(note->depthMode);
    if (r == 0 && note->eventKind == 3) {
        OdRecordHeader header;
        if (buffer) buffer->ReadHeader(header);
        const int16_t classNumber = static_cast<int16_t>(header.classNumber);
        r = c->PutData(&classNumber, odremote::kTypeShort, 1);
        // A change without a record cannot be told. The error makes SendEvent drop the message
        // although several fields have been written.
        if (r == 0) r = buffer ? c->PutDataBuf(buffer) : kIllegalParameter;
    }
    if (r == 0 && version >= odremote::OdEV_CAUSE_VERSION) {
        r = c->PutData(&causeNumber, odremote::kTypeDWord, 1);
        if (r == 0) r = c->PutData(&causeWord, odremote::kTypeDWord, 1);
    }
    return SendEvent(c, r);
}

// Goes out on the id of the running request and waits for nothing. If the client answers with an
// abort, that answer carries the same id, which is the one ActionPending peeks for.
int OdServerExcept::Information(OdInformation& info) {
    if (!(flags & EVENTS_ENABLED)) return 0;
    OdClient* client = ServedClient();
    if (!client) return 0;
    if (OdServCons* out = EventConsole())
        out->printf("\n\tInform %s[%d] with %d; ", odremote::TextOf(client->ClientName()).c_str(),
                    int(client->pid), int(info.value));
    odremote::OdCommServer* c = client->Comm();
    SavedMessage saved;
    // A local copy of fixed width, so that the size behind the pointer fits the type code given to
    // PutData.
    const int32_t value = info.value;
    int r = StartEvent(c, static_cast<uint16_t>(saved.LastId()), odremote::OdEV_INFORMATION,
                       serviceId);
    if (r != 0) return r;
    r = c->PutData(&value, kTypeInt, 1);
    if (r == 0) r = c->PutData(&info.text, odremote::kTypeString, 1);
    if (r == 0) r = c->PutData(&info.secondText, odremote::kTypeString, 1);
    return SendEvent(c, r);
}
