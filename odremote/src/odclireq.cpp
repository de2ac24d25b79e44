// The database requests of the client end: bodies, replies and the protocol versions below which
// a request is not sent.
#include <odremote/odclicom.h>

#include <odremote/odauth.h>
#include <odremote/odservicecodes.h>

#include "odlockinfo.h"

#include <odcore/odbase.h>
#include <odcore/odinit.h>
#include <odcore/odpassword.h>
#include <odcore/odconfigstore.h>
#include <odcore/odexceptmgr.h>
#include <odcore/odnote.h>
#include <odcore/odset.h>
#include <odcore/odtransaction.h>
#include <odcore/smartmemqueue.h>

#include <odbasics/memfile.h>
#include <odtypes/odblob.h>
#include <odtypes/oddate.h>
#include <odtypes/odtypemgr.h>

#include <memory>
#include "odsrvutil.h"

#include <sodium.h>

namespace {

// Returned without sending anything when the server is too old for the request.
constexpr int kVersionMismatch = -2509;
// Also returned without sending, by another group of requests. Some of the oldest requests return
// 0 instead, so callers can't rely on one code for "server too old".
constexpr int kNotAvailable = -2516;
// Reported when a result set can't supply room for another element.
constexpr int kOutOfMemory = -2030;


}  // namespace

namespace odremote {

// Falls back to 10 without a database or an exception manager, the same value the server takes
// when no rate arrives.
uint32_t OdCommClient::PendingRate() const {
    OdBase* owner = GetDatabase();
    OdExcMgr* manager = owner ? owner->GetExcMgr() : nullptr;
    return manager ? static_cast<uint32_t>(manager->GetPendingRate()) : 10;
}

// Reads the block that OdClient::PutNames writes, in the same order and with the same version
// limits. withPhysical must agree with the server's choice for the service, or every later field
// is read from the wrong place.
int OdCommClient::ReadNames(bool withPhysical) {
    OdString physical, dictionary, logicalDictionary, physicalDictionary;
    OdDateTime time;
    int r = 0;
    const uint16_t v = GetPartnerVersion();
    if (v >= 55) {
        if (withPhysical) r = GetData(&physical, odremote::kTypeString, 1);
        if (r == 0) r = GetData(&dictionary, odremote::kTypeString, 1);
        if (r == 0) r = GetData(&logicalDictionary, odremote::kTypeString, 1);
        if (r == 0) r = GetData(&physicalDictionary, odremote::kTypeString, 1);
    }
    if (r == 0 && v >= 58) r = GetData(&time, odremote::kTypeDateTime, 1);
    // The names are stored only after the whole block has been read, so a broken reply leaves the
    // database object with its old names.
    if (r == 0 && v >= 55) {
        // Without a database object the fields are still read, to move past them, and then
        // dropped.
        if (OdBase* owner = GetDatabase()) {
            if (withPhysical) owner->SetPhysicalName(physical);
            // Versions 55 to 57 send no date. The owner's present date is passed back in, so that
            // an empty one doesn't overwrite it.
            owner->SetDictionaryNames(dictionary, logicalDictionary, physicalDictionary,
                                      v >= 58 ? time : owner->GetDictDate());
        }
    }
    return r;
}

// A null pointer leaves its field out of the body. Fields go out as name, rate, byte, argument,
// the order in which Maintenance on the server reads them, so a caller must pass exactly what its
// service expects.
int OdCommClient::NameRequest(uint16_t service, const OdString& name, const uint8_t* byteValue,
                              const uint32_t* pendingRate, const uint32_t* argument) {
    uint16_t id = 0;
    int r = Begin(id, service);
    if (r != 0) return r;
    r = PutData(&name, odremote::kTypeString, 1);
    if (r == 0 && pendingRate) r = PutData(pendingRate, odremote::kTypeDWord, 1);
    if (r == 0 && byteValue) r = PutData(byteValue, odremote::kTypeByte, 1);
    if (r == 0 && argument) r = PutData(argument, odremote::kTypeDWord, 1);
    // Once Begin has succeeded, an error while filling the body is returned through Fail instead
    // of directly.
    if (r != 0) return Fail(r);
    r = SendAndWait(id);
    if (r != 0) return r;
    r = ReadNames(true);
    // Reading is ended even when the names couldn't be read. A read error wins over the code from
    // EndReading, which is returned only after a complete read.
    const int ret = EndReading();
    return r != 0 ? r : ret;
}

// The request grows with the server's version, and the reply is read under the same limits the
// server applies when writing it. The names from the reply are put into the database object, and
// the id into both dbId and this connection.
int OdCommClient::OpenDatabase(const OdString& name, int16_t& dbId, uint16_t openMode,
                               OdString& physicalName, uint8_t openFlags, uint16_t,
                               const OdString* dictionary, OdParameterList* parameters) {
    const uint16_t v = GetPartnerVersion();
    uint16_t id = 0;
    int r = Begin(id, OdSC_OPEN_DATABASE);
    if (r == 0) {
        OdBase* owner = GetDatabase();
        const uint16_t running = owner ? owner->GetRunningMode() : 0;
        const OdString empty;
        r = PutData(&name, odremote::kTypeString, 1);
        if (r == 0) r = PutData(&openFlags, odremote::kTypeByte, 1);
        if (r == 0) r = PutData(&openMode, odremote::kTypeWord, 1);
        // Each added field has its own limit: a version 51 server gets neither running mode nor
        // dictionary, version 60 gets both, and version 70 also the parameters.
        if (r == 0 && v >= 52) r = PutData(&running, odremote::kTypeWord, 1);
        // Without a dictionary an empty string is sent to keep the place, since the parameters
        // that may follow are found by position only.
        if (r == 0 && v >= 60) r = PutData(dictionary ? dictionary : &empty, odremote::kTypeString, 1);
        if (r == 0 && v >= 70) r = PutData(parameters);
        if (r != 0) r = Fail(r);
    }
    if (r == 0) r = SendAndWait(id);
    if (r == 0) {
        // dbId is changed only when an id was really read. A failed open sends -1.
        int16_t received = -1;
        r = GetData(&received, odremote::kTypeShort, 1);
        if (r == 0) dbId = received;
        if (r == 0 && v >= 54) {
            // The client id isn't used here, but it has to be read to reach the physical name
            // behind it.
            OdClientId client;
            r = client.GetThis(this);
        }
        if (r == 0 && v >= 6) r = GetData(&physicalName, odremote::kTypeString, 1);
        if (r == 0) {
            // The open reply's names block carries no physical name.
            OdString dictionaryName, logicalDictionary, physicalDictionary;
            OdDateTime time;
            if (v >= 55) r = GetData(&dictionaryName, odremote::kTypeString, 1);
            if (r == 0 && v >= 55) r = GetData(&logicalDictionary, odremote::kTypeString, 1);
            if (r == 0 && v >= 55) r = GetData(&physicalDictionary, odremote::kTypeString, 1);
            if (r == 0 && v >= 58) r = GetData(&time, odremote::kTypeDateTime, 1);
            if (r == 0 && v >= 55)
                if (OdBase* owner = GetDatabase())
                    owner->SetDictionaryNames(dictionaryName, logicalDictionary,
                                              physicalDictionary,
                                              v >= 58 ? time : owner->GetDictDate());
        }
        const int ret = EndReading();
        if (r == 0) r = ret;
    }
    // This runs on every path. If the request failed before an id was read, dbId still has the
    // value the caller passed in, and that is what gets stored.
    SetDatabaseId(dbId);
    return r;
}

int OdCommClient::CloseDatabase(int16_t& dbId) {
    uint16_t id = 0;
    int r = Begin(id, OdSC_CLOSE_DATABASE);
    // Put and Fail are joined in one condition: the body is written only after a good Begin, and
    // Fail is called only when writing went wrong. Several requests below use the same form.
    if (r == 0 && (r = PutData(&dbId, odremote::kTypeShort, 1)) != 0) r = Fail(r);
    if (r == 0) r = SendAndWait(id);
    if (r == 0) r = EndReading();
    return r;
}

int OdCommClient::MapDatabaseName(const OdString& name, OdString& mapped) {
    // With a server below version 6 the call returns 0 and leaves mapped untouched, so the caller
    // should give it a usable value beforehand.
    if (GetPartnerVersion() < 6) return 0;
    uint16_t id = 0;
    int r = Begin(id, OdSC_MAP_NAME);
    if (r == 0 && (r = PutData(&name, odremote::kTypeString, 1)) != 0) r = Fail(r);
    if (r == 0) r = SendAndWait(id);
    if (r != 0) return r;
    OdString answer;
    r = GetData(&answer, odremote::kTypeString, 1);
    // The answer is read into a local string first, so a failed read doesn't damage the caller's
    // value.
    if (r == 0) mapped = answer;
    const int ret = EndReading();
    return r != 0 ? r : ret;
}

int OdCommClient::DeleteDatabase(const OdString& name, uint8_t value) {
    if (GetPartnerVersion() < 6) return 0;
    // No rate is sent, so the server works with its default of 10. It reads the byte but doesn't
    // act on it.
    return NameRequest(OdSC_DELETE_DATABASE, name, &value, nullptr, nullptr);
}

int OdCommClient::RecoverDatabase(const OdString& name, uint8_t flags) {
    if (GetPartnerVersion() < 6) return 0;
    return NameRequest(OdSC_RECOVER_DATABASE, name, &flags, nullptr, nullptr);
}

int OdCommClient::ReorgDatabase(const OdString& name, uint8_t flags) {
    if (GetPartnerVersion() < 6) return 0;
    // The rate is taken from the client's own exception manager, so that the server's run treats
    // pending conditions as often as a local one would.
    const uint32_t rate = PendingRate();
    return NameRequest(OdSC_REORG_DATABASE, name, &flags, &rate, nullptr);
}

int OdCommClient::ConvertDatabase(const OdString& name, const OdString& dictionary,
                                  uint8_t flags) {
    const uint16_t v = GetPartnerVersion();
    if (v < 6) return 0;
    // Servers from 6 to 54 are refused with an error, while below 6 the call returns 0: version 5
    // gives 0, version 54 gives -2509.
    if (v < 55) return kVersionMismatch;
    uint16_t id = 0;
    int r = Begin(id, OdSC_CONVERT_DATABASE);
    if (r != 0) return r;
    const uint32_t rate = PendingRate();
    // NameRequest has room for one name only, so this body is written here. The dictionary must
    // follow the name directly, even when it is empty, because the server always reads it.
    r = PutData(&name, odremote::kTypeString, 1);
    if (r == 0) r = PutData(&dictionary, odremote::kTypeString, 1);
    if (r == 0 && v >= 9) r = PutData(&rate, odremote::kTypeDWord, 1);
    if (r == 0) r = PutData(&flags, odremote::kTypeByte, 1);
    if (r != 0) return Fail(r);
    r = SendAndWait(id);
    if (r != 0) return r;
    r = ReadNames(true);
    const int ret = EndReading();
    return r != 0 ? r : ret;
}

int OdCommClient::UpdateDatabase(const OdString& name) {
    if (GetPartnerVersion() < 6) return 0;
    const uint32_t rate = PendingRate();
    return NameRequest(OdSC_UPDATE_DATABASE, name, nullptr, &rate, nullptr);
}

int OdCommClient::ReIndexDatabase(const OdString& name) {
    if (GetPartnerVersion() < 6) return 0;
    const uint32_t rate = PendingRate();
    return NameRequest(OdSC_REINDEX_DATABASE, name, nullptr, &rate, nullptr);
}

int OdCommClient::VersAllDatabase(const OdString& name) {
    if (GetPartnerVersion() < 6) return 0;
    // Update, reindex and this request send the name and the rate and no byte, which is the layout
    // the server reads in its default case.
    const uint32_t rate = PendingRate();
    return NameRequest(OdSC_VERSALL_DATABASE, name, nullptr, &rate, nullptr);
}

int OdCommClient::DefragmentDatabase(const OdString& name, uint32_t argument) {
    if (GetPartnerVersion() < 73) return kNotAvailable;
    const uint32_t rate = PendingRate();
    // The argument follows the rate; both are 32-bit numbers, so the server could not notice if
    // they were exchanged.
    return NameRequest(OdSC_DEFRAGMENT_DATABASE, name, nullptr, &rate, &argument);
}

int OdCommClient::CopyDatabase(const OdString& source, const OdString& target) {
    if (GetPartnerVersion() < 72) return kNotAvailable;
    uint16_t id = 0;
    int r = Begin(id, OdSC_COPY_DATABASE);
    if (r != 0) return r;
    r = PutData(&source, odremote::kTypeString, 1);
    if (r == 0) r = PutData(&target, odremote::kTypeString, 1);
    if (r != 0) return Fail(r);
    r = SendAndWait(id);
    // The reply to a copy has no names block, so there is nothing to read before EndReading.
    return r != 0 ? r : EndReading();
}

int OdCommClient::ExternalBackup(const OdString& name, int mode) {
    if (GetPartnerVersion() < 53) return kNotAvailable;
    uint16_t id = 0;
    int r = Begin(id, OdSC_EXTERNAL_BACKUP);
    if (r != 0) return r;
    // The server knows 0 as end, 1 as begin and 2 as the query whether a backup is running. It
    // applies them to the database this connection has open, not to the name sent.
    const uint32_t word = static_cast<uint32_t>(mode);
    r = PutData(&name, odremote::kTypeString, 1);
    if (r == 0) r = PutData(&word, odremote::kTypeDWord, 1);
    if (r != 0) return Fail(r);
    r = SendAndWait(id);
    return r != 0 ? r : EndReading();
}

int OdCommClient::IsODAXFile(const OdString& name) {
    if (GetPartnerVersion() < 6) return 0;
    uint16_t id = 0;
    int r = Begin(id, OdSC_IS_ODAX_FILE);
    if (r == 0 && (r = PutData(&name, odremote::kTypeString, 1)) != 0) r = Fail(r);
    if (r == 0) r = SendAndWait(id);
    // The server sends its yes or no as the code of the reply, with no body. A 0 can mean "not a
    // database" and is also returned for servers below version 6.
    return r != 0 ? r : EndReading();
}

int OdCommClient::GetLFInfo(const OdString& name, uint8_t value, OdLockFileInfo*& info) {
    if (GetPartnerVersion() < 63) return kVersionMismatch;
    uint16_t id = 0;
    int r = Begin(id, OdSC_GET_LOCK_FILE_INFO);
    if (r != 0) return r;
    r = PutData(&name, odremote::kTypeString, 1);
    if (r == 0) r = PutData(&value, odremote::kTypeByte, 1);
    if (r != 0) return Fail(r);
    r = SendAndWait(id);
    if (r != 0) return r;
    // The names come before the lock-file information in the reply, and both are there whatever
    // the service's result.
    r = ReadNames(true);
    if (r == 0) r = OdReadLockFileInfo(this, info);
    const int ret = EndReading();
    return r != 0 ? r : ret;
}

int OdCommClient::RemoveLF(const OdString& name, uint8_t value) {
    if (GetPartnerVersion() < 63) return kVersionMismatch;
    return NameRequest(OdSC_REMOVE_DATABASE_LOCK_FILE, name, &value, nullptr, nullptr);
}

int OdCommClient::GetNumClients(int16_t& count) {
    if (GetPartnerVersion() < 54) return kNotAvailable;
    uint16_t id = 0;
    int r = Begin(id, OdSC_GET_NUMBER_OF_CLIENTS);
    if (r == 0) r = SendAndWait(id);
    if (r != 0) return r;
    int16_t value = 0;
    r = GetData(&value, odremote::kTypeShort, 1);
    // count keeps the caller's value unless the number was read.
    if (r == 0) count = value;
    const int ret = EndReading();
    return r != 0 ? r : ret;
}

int OdCommClient::GetClientName(OdString& name, OdClientId& client, int16_t index) {
    if (GetPartnerVersion() < 54) return kNotAvailable;
    uint16_t id = 0;
    int r = Begin(id, OdSC_GET_CLIENT_NAMES);
    if (r == 0 && (r = PutData(&index, odremote::kTypeShort, 1)) != 0) r = Fail(r);
    if (r == 0) r = SendAndWait(id);
    if (r != 0) return r;
    r = GetData(&name, odremote::kTypeString, 1);
    // The reply holds the name and then the id. name may already have been changed when reading
    // the id fails.
    if (r == 0) r = client.GetThis(this);
    const int ret = EndReading();
    return r != 0 ? r : ret;
}

int OdCommClient::AdjustServerThreads(int16_t count) {
    if (GetPartnerVersion() < 67) return kNotAvailable;
    uint16_t id = 0;
    // The count travels as an unsigned word, so -1 is sent as 65535.
    const uint16_t word = static_cast<uint16_t>(count);
    int r = Begin(id, OdSC_ADJUST_SERVER_THREADS);
    if (r == 0 && (r = PutData(&word, odremote::kTypeWord, 1)) != 0) r = Fail(r);
    if (r == 0) r = SendAndWait(id);
    return r != 0 ? r : EndReading();
}

int OdCommClient::DatabaseProperties(uint32_t operation, char type, OdSet* input,
                                     OdSet*& output) {
    if (GetPartnerVersion() < 1289) return kVersionMismatch;
    uint16_t id = 0;
    int r = Begin(id, OdSC_PROPERTIES);
    if (r != 0) return r;
    // A missing input set is sent as a count of 0, with the type still following it.
    const uint32_t count = input ? input->GetNum() : 0;
    r = PutData(&operation, odremote::kTypeDWord, 1);
    if (r == 0) r = PutData(&count, odremote::kTypeDWord, 1);
    if (r == 0) r = PutData(&type, odremote::kTypeChar, 1);
    for (uint32_t i = 0; r == 0 && i < count; ++i) {
        void* element = input->Element(i);
        // A missing element stops the loop with -2099, and the request is given up, since the
        // count already written promises more values.
        r = element ? PutData(element, type, 1) : -2099;
    }
    if (r != 0) return Fail(r);
    r = SendAndWait(id);
    if (r != 0) return r;
    uint32_t received = 0;
    char receivedType = 0;
    r = GetData(&received, odremote::kTypeDWord, 1);
    if (r == 0) r = GetData(&receivedType, odremote::kTypeChar, 1);
    // With a count of 0 or an unknown type no set is made and output keeps the caller's value, so
    // it should be null before the call.
    if (r == 0 && received != 0 && OdTypeMgr::IsValidType(receivedType)) {
        const OdTypeMgr* types = TypeMgr();
        // Without a type manager the size becomes 0, which the test below refuses.
        const uint16_t size =
            static_cast<uint16_t>(types ? types->MemLenGet(receivedType, 1) : 0);
        // Each value takes at least one byte of the body: a count the body cannot hold is
        // refused before anything is made for it.
        if (size == 0 || received > GetLength()) {
            r = -2504;
        } else {
            OdBase* owner = GetDatabase();
            // Multiplied in 64 bits, because the product of size and count could overflow 32.
            const uint64_t bytes = uint64_t{size} * received;
            // The kind of set depends on the total size: 7999 values of 8 bytes are 63992 bytes
            // and go into an OdCSet, 8000 values reach 64000 and go into an OdLSet.
            output = bytes < 64000
                         ? static_cast<OdSet*>(new OdCSet(size, OdDIRECT, owner,
                                                          static_cast<int>(received)))
                         : static_cast<OdSet*>(new OdLSet(size, OdDIRECT, owner,
                                                          static_cast<int>(received)));
            output->SetupForType(receivedType);
            // output is already set when the values are read. After an error here the caller still
            // receives the set, with the elements appended so far.
            for (uint32_t i = 0; r == 0 && i < received; ++i) {
                void* element = output->AppendElement();
                r = element ? GetData(element, receivedType, 1) : kOutOfMemory;
            }
        }
    }
    const int ret = EndReading();
    return r != 0 ? r : ret;
}

int OdCommClient::GetServerConfiguration(OdConfigStore* config) {
    if (GetPartnerVersion() < 1282) return kVersionMismatch;
    uint16_t id = 0;
    int r = Begin(id, OdSC_GET_SERVER_CONFIGURATION);
    if (r == 0) r = SendAndWait(id);
    if (r != 0) return r;
    // A negative reply code means there is no configuration to read, so the code is returned at
    // once.
    if (RetCode() < 0) return EndReading();
    SmartMemQueue queue(const_cast<OdTypeMgr*>(TypeMgr()));
    uint32_t size = 0;
    r = GetDataMf(&queue, size, 0);
    // The reply is finished before decoding; from here on only the queue is needed.
    const int ret = EndReading();
    if (r != 0) return r;
    // Goes back to the start of the queue so that FromMemQueue sees the configuration from its
    // first byte.
    queue.Seek(0, 0, nullptr);
    r = config ? config->FromMemQueue(&queue) : -2530;
    return r != 0 ? r : ret;
}

int OdCommClient::SetServerConfiguration(const OdConfigStore* config) {
    if (GetPartnerVersion() < 1282) return kVersionMismatch;
    SmartMemQueue queue(const_cast<OdTypeMgr*>(TypeMgr()));
    // The configuration is written to the queue before Begin, so a null or unwritable one returns
    // without a request having been started.
    int r = config ? const_cast<OdConfigStore*>(config)->ToMemQueue(&queue) : -2530;
    if (r != 0) return r;
    uint16_t id = 0;
    r = Begin(id, OdSC_SET_SERVER_CONFIGURATION);
    if (r != 0) return r;
    r = PutDataMf(&queue, static_cast<uint32_t>(queue.Size()), 0);
    if (r != 0) return Fail(r);
    r = SendAndWait(id);
    return r != 0 ? r : EndReading();
}

// ---- transactions and echo --------------------------------------------------------------------------

int OdCommClient::TransactionRequest(uint16_t service, uint32_t serverHandle, int* result) {
    uint16_t id = 0;
    int r = Begin(id, service);
    // The header names the server's transaction by the number the server gave at Register.
    if (r == 0) Job()->transID = serverHandle;
    if (r == 0) r = SendAndWait(id);
    if (r != 0) return r;
    r = EndReading();
    // The caller's result is set only when a reply came in. After a failed send it keeps its old
    // value, and the return value tells the reason.
    if (result) *result = r;
    return r;
}

uint32_t OdCommClient::CurrentTransactionId() {
    OdBase* base = GetDatabase();
    const OdTransactionResource* resource = base ? base->CurrentTransactionResource() : nullptr;
    // 0 stands for no database or no current transaction.
    return resource ? resource->GetUserWord() : 0;
}

int OdCommClient::RegisterTransaction(uint32_t clientWord, uint32_t& serverHandle) {
    uint16_t id = 0;
    int r = Begin(id, OdSC_REGISTER_TRANSACTION);
    if (r == 0 && (r = PutData(&clientWord, odremote::kTypeDWord, 1)) != 0) r = Fail(r);
    if (r == 0) r = SendAndWait(id);
    if (r != 0) return r;
    uint32_t handle = 0;
    r = GetData(&handle, odremote::kTypeDWord, 1);
    if (r == 0) serverHandle = handle;
    const int ret = EndReading();
    // Only a successful registration with a real number is remembered. If client word 7 is
    // registered and the server answers 42, the map holds 42 -> 7, later requests name 42, and
    // ClientWordOf(42) gives 7.
    if (r == 0 && ret >= 0 && handle != 0) {
        // The map is shared by the threads of this connection, so each access takes the lock. It
        // is taken after the round trip and so isn't held while waiting for the server.
        std::lock_guard<std::mutex> lock(wordsSection);
        clientWords[handle] = clientWord;
    }
    return r != 0 ? r : ret;
}

int OdCommClient::DeregisterTransaction(uint32_t serverHandle) {
    const int r = TransactionRequest(OdSC_DEREGISTER_TRANSACTION, serverHandle, nullptr);
    // The pair is forgotten only when the server agreed; after an error the number can still be
    // resolved.
    if (r >= 0) {
        std::lock_guard<std::mutex> lock(wordsSection);
        clientWords.erase(serverHandle);
    }
    return r;
}

uint32_t OdCommClient::ClientWordOf(uint32_t serverHandle) const {
    std::lock_guard<std::mutex> lock(wordsSection);
    const auto found = clientWords.find(serverHandle);
    // 0 is the answer for a number that isn't registered.
    return found != clientWords.end() ? found->second : 0;
}

int OdCommClient::BeginTransaction(uint32_t serverHandle, int& result) {
    return TransactionRequest(OdSC_BEGIN_TRANSACTION, serverHandle, &result);
}

int OdCommClient::CommitTransaction(uint32_t serverHandle) {
    return TransactionRequest(OdSC_COMMIT_TRANSACTION, serverHandle, nullptr);
}

int OdCommClient::AbortTransaction(uint32_t serverHandle) {
    return TransactionRequest(OdSC_ABORT_TRANSACTION, serverHandle, nullptr);
}

int OdCommClient::Echo(const void* body, uint32_t size, MemFile* answer) {
    uint16_t id = 0;
    int r = Begin(id, OdSC_ECHO);
    // PutDataMf takes a memory file, so the caller's bytes are copied into one first. With size 0
    // nothing is copied and the request goes out with an empty body.
    MemFile sent(0, 64);
    if (size > 0) {
        sent.SizeSet(static_cast<int32_t>(size));
        sent.Put(static_cast<const unsigned char*>(body), 0, static_cast<int32_t>(size));
    }
    if (r == 0 && size > 0 && (r = PutDataMf(&sent, size, 0)) != 0) r = Fail(r);
    if (r == 0) r = SendAndWait(id);
    if (r != 0) return r;
    uint32_t length = 0;
    // An answer nobody wants, or an empty one, isn't read; EndReading finishes the reply either
    // way.
    if (answer && GetLength() > 0) r = GetDataMf(answer, length, 0);
    const int ret = EndReading();
    return r != 0 ? r : ret;
}

// ---- authentication ---------------------------------------------------------------------------------

namespace {

// One step of the conversation as an "Authenticate" request.
class RequestTransport : public OdAuthTransport {
public:
    // Keeps only a reference, so the client must outlive the transport. In Authenticate the
    // transport is a local object of the client's own method.
    explicit RequestTransport(OdCommClient& client) : client(client) {}
    // The blob goes both ways: it carries the client's step out and holds the server's answer on
    // return.
    int RoundTrip(OdBlob& blob, int clientDone, int& serverDone) override {
        return client.AuthenticateStep(blob, clientDone, serverDone);
    }

private:
    OdCommClient& client;
};

}  // namespace

int OdCommClient::AuthenticateStep(OdBlob& blob, int clientDone, int& serverDone) {
    uint16_t id = 0;
    int r = Begin(id, OdSC_AUTHENTICATE);
    if (r != 0) return r;
    const uint32_t done = clientDone ? 1 : 0;
    r = PutData(&blob, odremote::kTypeBlob, 1);
    if (r == 0) r = PutData(&done, odremote::kTypeDWord, 1);
    if (r != 0) return Fail(r);
    r = SendAndWait(id);
    if (r != 0) return r;
    uint32_t answered = 0;
    // The answer replaces the step that was sent, in the same blob.
    r = GetData(&blob, odremote::kTypeBlob, 1);
    if (r == 0) r = GetData(&answered, odremote::kTypeDWord, 1);
    const int ret = EndReading();
    // answered starts at 0, so a failed read reports the server as not done.
    serverDone = answered ? 1 : 0;
    return r != 0 ? r : ret;
}

int OdCommClient::Authenticate() {
    int r = OdAuthAcquire();
    // Only OdWARN_LOGIN_REQUIRED lets the exchange begin. A 0 is turned into -2309, so the caller
    // doesn't take it for a finished login.
    if (r != OdWARN_LOGIN_REQUIRED) return r == 0 ? -2309 : r;
    RequestTransport transport(*this);
    // PEER first on the loopback (the server knows the local user without a password), unless
    // the server's settings ask for SCRAM.
    authenticatedBy = 0;
    // The key of an earlier login is wiped first, so a failed attempt can't leave it behind for
    // LoginPasswordField.
    sodium_memzero(loginKey, sizeof loginKey);
    if (peerFirst) {
        const OdString peer("PEER");
        // PEER needs neither user nor password, so both are passed as null.
        r = OdAuthRunExchange(TypeMgr(), nullptr, nullptr, &peer, transport);
        if (r == 0) authenticatedBy = 1;
    }
    // SCRAM is used when PEER wasn't tried and also when it was tried and failed.
    if (!peerFirst || r != 0) {
        OdString user, password;
        OdRoot* root = *OdRoot::RootCell();
        OdUserNameFunction ask = root ? root->GetUserNameFunction() : nullptr;
        // Without a function to ask for the user the answer is 2, which counts as "no
        // credentials", just like any answer other than 0 or 1.
        const int answer = ask ? ask(user, password, 0) : 2;
        if (answer == 0 || answer == 1) {
            const OdString scram("SCRAM");
            unsigned char stale[32];
            OdAuthTakeLoginKey(stale);  // a key another exchange of this thread left
            sodium_memzero(stale, sizeof stale);
            r = OdAuthRunExchange(TypeMgr(), &user, &password, &scram, transport);
            // The method is recorded as 2 only when the key was obtained too. Without it
            // authenticatedBy stays 0, and LoginPasswordField refuses with -2309 even though the
            // exchange succeeded.
            if (r == 0 && OdAuthTakeLoginKey(loginKey) == 0) authenticatedBy = 2;
        } else if (!peerFirst) {
            // PEER wasn't tried, so r still holds the warning from OdAuthAcquire and has to become
            // an error. After a failed PEER attempt r already has its own error and is kept.
            r = -2309;
        }
        // Clears the password whether or not the exchange took place or succeeded.
        OdPasswordClear(password);
    }
    OdAuthRelease();
    return r;
}

// Builds the password field of a login message according to how Authenticate succeeded: the
// password as it is after PEER, sealed with the login key after SCRAM, and -2309 when neither has
// completed.
int OdCommClient::LoginPasswordField(uint16_t messageId, const OdString& password,
                                     OdString& field) const {
    if (authenticatedBy == 1) {
        field = password;
        return 0;
    }
    if (authenticatedBy != 2) return -2309;
    std::string sealed;
    // The message id goes into the seal along with the key, so the field has to be made for the
    // very message that will carry it.
    const int r = OdLoginSeal(loginKey, messageId, TextOf(password), sealed);
    // field is changed only when sealing succeeded.
    if (r == 0) field = OdString(sealed.c_str());
    return r;
}

}  // namespace odremote
