// The message layer over one transport channel (odnet's Communication): it starts a message,
// lets the caller marshal values into its body, writes the header and sends it; on the other side
// it receives a message, reads its header and lets the caller unmarshal the body. The client and
// the server ends derive from it and supply the partner's protocol version and the begin and end
// hooks of an exchange.
//
// The kernel already names its view of this layer ::OdCommunication (odcore/odconnect.h: the typed
// values its records marshal themselves with) and ::OdClientServerComm (the header, reply and
// served-object look-ups its served objects call). The layer implements both, so the kernel's
// records and served objects write straight into its messages; to keep its own name beside the
// kernel's, it lives in namespace odremote.
//
// Current message: every thread has at most one message under construction or being read, across
// all channels: the job in the thread's record (odsys/odtls.h, slot communicationJob) with the
// thread's last message id (slot lastId). Starting a message destroys the one that was current.
//
// Cycle of a message:
//   writer: StartWriting -> PutData... -> WriteMessage (or WriteReply, or AbortWriting)
//   reader: PeekMessage (or a derived blocking receive) -> GetData... -> EndReading
// Writing needs status 3, reading status 2; a wrong status answers -2503.
//
// Marshalled forms (little-endian, the type manager's stored forms with byte-order mode 1;
// V = the partner's protocol version; odmarshal.h has the thresholds):
//   value, type id, count   count values of the type in stored form
//   bytes, size             the bytes as they are
//   memory file             u32 size, then that many bytes
//   lock, watch             u8 flags (bit 0 lock follows, bit 1 watch follows), then
//                             lock  V<10: u16 mode, u32 depth     V>=10: u16 mode, u16 depth,
//                                   and when V>50 u8 flag
//                             watch V<10: u32 word, u16 mode, u32 depth
//                                   V>=10: u16 mode, u16 depth, u32 word
//   depth mode              V<10 u32, else u16
//   parameter list          u32 pairs (0 for none), then per pair name and value strings
//   class buffer            when V>1281 u32 first word of the record header; u32 data length;
//                             the record's data bytes
//   query                   u32 query id (never 0), when V>58 u8 type (1 prefix form), then
//                             the query's encoded queue as a memory file
//   index data stream       u16 kind (0 none, 2 stream); for a stream u32 chunks, then per
//                             chunk u32 size and its bytes
//
// Reading trusts nothing of the body: every count and length is checked against the body bytes
// left before anything is allocated or copied (-2504, the position unchanged).
#pragma once

#include <odremote/odcommjob.h>
#include <odremote/odmarshal.h>
#include <odremote/odremote_export.h>

#include <odcore/odcallback.h>
#include <odcore/odconnect.h>
#include <odnet/communication.h>

#include <cstdint>

class MemFile;
class OdBase;
class OdClassId;
class OdIndexDataStream;
class OdLockSpec;
class OdParameterList;
class OdPersClassBuffer;
class OdQuery;
class OdTypeMgr;
struct OdWatchSpec;

namespace odremote {

class OdCommunication;

// Called with the channel for a message nobody asked for (a notification of the server).
class ODREMOTE_EXPORT OdCommNotificationHandler {
public:
    virtual ~OdCommNotificationHandler();
    virtual void Handle(OdCommunication* communication) = 0;
};

class ODREMOTE_EXPORT OdCommunication : public ::OdClientServerComm, public ::OdCommUser {
public:
    // The layer for the database handle owner (null for none); its type manager marshals every
    // value (the process default without an owner).
    explicit OdCommunication(OdBase* owner);
    // Destroys the calling thread's current message when it belongs to this layer's channel.
    ~OdCommunication() override;

    // ---- OdCommUser: not meant to be called on a message channel (engine assertion "0") ----
    int FlushAllPipes() override;
    int HandleEvent() override;

    // ---- supplied by the client and server ends ----
    // Receives the next message for this end (blocking); 0 or an error.
    virtual int ReadMessage(uint16_t* id) = 0;
    // The partner's protocol version and type.
    virtual uint16_t GetPartnerVersion() const = 0;
    virtual uint16_t GetPartnerProtocolType() const = 0;
    // Begin and end hooks of an exchange (StartWriting and a successful receive begin one;
    // AbortWriting, WriteMessage and EndReading end it).
    virtual int EnterExchange() = 0;
    virtual int LeaveExchange() = 0;
    virtual int NoOperation() = 0;

    // ---- the kernel's view ----
    // The kernel's records gate their fields on the version the partner speaks: the partner's.
    uint16_t GetProtocolVersion() const override { return GetPartnerVersion(); }
    // The owner handle.
    OdBase* GetDatabase() const override { return owner; }

    // ---- the message cycle ----
    // -2501 without a channel. Otherwise calls EnterExchange and makes the thread's current
    // message: id *id when given, else the thread's last id when not 0, else the channel's
    // NextID; a buffer of 50 bytes with the body starting at 40, dbid = the layer's database id,
    // status 3. *id receives the id; the thread's last id becomes it. 0.
    int StartWriting(uint16_t* id, uint16_t subId) override;
    // Writes the header and sends the message, blocking until the sender has written it; the
    // message is then gone. -2516 (message dropped) when it names no served object (objrid 0);
    // -2506 when the channel is unusable, -2502 when the message is not being written (both
    // leave it current); else the result of the channel's Send.
    virtual int WriteMessage(int16_t returnCode, uint16_t* id = nullptr);
    // The same without the served-object check: the reply to the message just read.
    int WriteReply(int returnCode) override;
    // Drops the message under construction (status 0) and calls LeaveExchange; 0.
    int AbortWriting();
    // Takes a message that has arrived, without waiting: id *id (0 or null: any). -2501 without
    // a channel; -2505 when nothing is there; -2506 when the channel broke; a header error
    // (-2502, -2503: the message is dropped). On 0 the message is current with status 2 and
    // EnterExchange was called.
    int PeekMessage(uint16_t* id);
    // Ends reading: the message's ret, the message destroyed, LeaveExchange called. -2503
    // without a current message.
    int EndReading() override;

    // ---- the current message ----
    // The calling thread's current message, null when none.
    static OdCommJob* Job();
    // Addresses of the current message's fields (null without one).
    uint16_t* Clregid();
    uint32_t* Objregid();
    int16_t* Databaseid();
    int32_t* Status();
    // Its length (body written or left to read) and ret widened with its sign; 0 without one.
    uint32_t GetLength();
    int32_t RetCode();
    uint16_t Servicecode() override;
    void SetServiceCode(uint16_t code) override;
    // Assertion "job != 0" and -2503 without a current message.
    int GetComRegId(uint16_t& clrid, uint32_t& objrid) override;
    int PutComRegId(uint16_t clrid, uint32_t objrid) override;
    // The layer's database id, and the current message's dbid when there is one.
    void SetDatabaseId(int16_t id);
    int16_t GetDatabaseId() const { return databaseId; }
    // Sets the thread's last message id when id is not 0; the address of it.
    static int32_t* LastID(uint32_t id);
    // Takes the calling thread's current message out without destroying it (null when none);
    // ReattachJob makes it current again, destroying any made meanwhile. Around a message that
    // is written while another is being read or written on the same thread.
    static OdCommJob* DetachJob();
    static void ReattachJob(OdCommJob* job);
    // The channel's AsyncID (0xFFFF).
    uint32_t AsyncID();

    // ---- marshalling (Part of every request and reply body; see the table above) ----
    // All answer 0; writing needs status 3, reading status 2 and body bytes left (else -2503);
    // reading a value longer than the body left answers -2504 and reads nothing.
    int PutData(const void* source, char type, uint32_t count) override;
    int GetData(void* destination, char type, uint32_t count) override;
    int PutBytes(const void* bytes, uint32_t size);
    int GetBytes(void* bytes, uint32_t size);
    // size bytes of source from offset (the source must hold them: -2530 otherwise).
    int PutDataMf(MemFile* source, uint32_t size, uint32_t offset);
    // The size into size, the bytes into target at offset (target grows; -2030 when it cannot).
    int GetDataMf(MemFile* target, uint32_t& size, uint32_t offset);
    // Either may be null (absent).
    int PutData(const OdLockSpec* lock, const OdWatchSpec* watch);
    // *lock and *watch name the objects to read into; an absent specification sets the pointer
    // to null. A null lock or watch argument (not its target) is -2530.
    int GetData(OdLockSpec** lock, OdWatchSpec** watch);
    int PutDepthMode(OdDepthMode depth) override;
    int GetDepthMode(OdDepthMode& depth) override;
    // A null list is written as 0 pairs; reading appends the pairs to list (Append flag 1).
    int PutData(const OdParameterList* list);
    int GetData(OdParameterList* list);
    // The record of a bound class buffer (-2530 when it is unbound).
    int PutDataBuf(OdPersClassBuffer* buffer);
    int GetDataBuf(OdPersClassBuffer* buffer);
    // Writing a null query is -2530. Reading makes a new OdGenericQuery for the database (the
    // owner when null) and classId (the caller owns it); a query id of 0 answers -2005 with
    // *query null.
    int PutDataQry(OdQuery* query);
    int GetDataQry(OdBase* database, const OdClassId* classId, OdQuery** query);
    // Reading a stream of kind 1 or 2 makes a new OdMultipleIndexDataStream (the caller owns
    // it); kind 0 gives null.
    int PutDataStream(OdIndexDataStream* stream);
    int GetDataStream(OdIndexDataStream** stream);

    // ---- the layer ----
    static uint16_t OwnProtocolVersion() { return OdMSG_PROTOCOL_VERSION; }
    static uint16_t GetProtocolType() { return OdMSG_PROTOCOL_TYPE; }
    // This machine's host name; 0.
    static int GetHostname(char* buffer, int size);
    const OdTypeMgr* TypeMgr() const { return typeMgr; }
    Communication* Channel() const { return channel; }
    void SetChannel(Communication* newChannel) { channel = newChannel; }
    OdCommNotificationHandler* NotificationHandler() const { return notificationHandler; }
    void SetNotificationHandler(OdCommNotificationHandler* handler) {
        notificationHandler = handler;
    }
    uint32_t HeaderAreaSize() const { return headerArea; }

protected:
    // The receive of PeekMessage and of the ends' blocking receives: a job for id (0 any)
    // becomes current, the channel's Receive (waiting or not), the header read. kind receives
    // the message's kind. Results as PeekMessage; with wait, -2506 when the channel closed.
    int ReceiveMessage(uint16_t* id, bool wait, int& kind);
    // The client's blocking receive: a notification (kind 3) that arrives meanwhile goes to the
    // notification handler (which reads and ends it; without a handler it is ended unread) and
    // the wait goes on; any other message becomes current. Results as ReceiveMessage.
    int ReceiveAsClient(uint16_t* id);
    // The id the server registered the owner's current transaction under, sent as transID; 0
    // when there is none. The client end supplies it; the base answers 0.
    virtual uint32_t CurrentTransactionId();
    // Makes job the thread's current message (destroying the one before; null clears it).
    static void SetJob(OdCommJob* job);

private:
    // The current message when its status is the one wanted, else null with the error in rc.
    OdCommJob* Writing(int& rc);
    OdCommJob* Reading(int& rc);
    // Room for n more body bytes at the write cursor; null when the buffer cannot grow.
    unsigned char* Reserve(OdCommJob* job, uint32_t n);
    // Advances the write cursor and the body length by n.
    static void Wrote(OdCommJob* job, uint32_t n);
    // The n bytes at the read cursor when the body has them; -2504 otherwise.
    const unsigned char* Peek(OdCommJob* job, uint32_t n, int& rc);
    static void Consumed(OdCommJob* job, uint32_t n);
    int PutFixed(char type, const void* value);
    int GetFixed(char type, void* value);
    int SendCurrent(int16_t returnCode, bool checkTarget);

    const OdTypeMgr* typeMgr;
    OdBase* owner;
    uint32_t headerArea = OdMSG_HEADER_AREA;
    int16_t databaseId = -1;
    OdCommNotificationHandler* notificationHandler = nullptr;
    Communication* channel = nullptr;
};

}  // namespace odremote
