// Full-text member paths: the texts of a string member (or a container of strings) handed to a
// full-text service with the object's reference as the document, sent again only when their
// 8-byte change hash changed; explicit full text of live objects through key extractors
// (IndexMember / UnIndexMember); the parameter look-ups of the index contexts.
//
// Registration entry of an implicit full-text path: a container's u32 count (as stored), then
// the 8-byte hash (words A and B, host order). Every operation moves the registration past it;
// a closed gate registers a zero hash.
//
// Trace (debug/fulltext, read once per process, off when absent): one console line per event
// with the printed reference and, per text, its number, its length and an 8-hex-digit hash of
// its bytes; the texts themselves never reach the console.
#include "odindexmaint.h"

#include <odcore/odbase.h>
#include <odcore/odbuffer.h>
#include <odcore/odconfigstore.h>
#include <odcore/odindexkeyextractor.h>
#include <odcore/odindexmp.h>
#include <odcore/odindexservice.h>
#include <odcore/odindexstream.h>
#include <odcore/odinit.h>
#include <odcore/odmeta.h>
#include <odcore/odmemberpath.h>
#include <odcore/odobject.h>
#include <odcore/odparams.h>
#include <odcore/odtransaction.h>

#include <odbasics/memfile.h>
#include <odbasics/oderror.h>
#include <odsys/smp_io.h>
#include <odtypes/odtypemgr.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Answered here when the registration cannot grow, when the record image ends before a string
// does, and when a caller's key room is under 8 bytes.
constexpr int kSetFull = -2016;
constexpr int kNoIndexForMember = -2020;
constexpr int kKeyNotFound = -2026;
constexpr int kInternal = -2099;
constexpr int kIllegalCall = -2998;
constexpr char kStringType = 11;
constexpr char kRefType = 17;
// Handed to each Load, Store and length measurement in this code, so references and strings are
// written and read in one byte order.
constexpr uint8_t kHostOrder = 1;
constexpr uint32_t kHashLength = 8;
constexpr uint32_t kStringFrame = 6;  // 4 leading and 2 trailing bytes of a stored string

// -1 not read yet, else 0 / 1.
std::atomic<int> traceSwitch{-1};

// Reads the setting on first use and keeps it in traceSwitch. There is no lock: threads that meet
// -1 together each read the configuration themselves. With no root or configuration to ask, off is
// what gets kept, until OdResetFulltextTrace puts -1 back.
bool TraceOn() {
    int value = traceSwitch.load();
    if (value < 0) {
        unsigned short enabled = 0;
        OdRoot* root = *OdBase::ODAX();
        const OdString section[2] = {OdString("debug"), OdString()};
        if (root && root->GetConfig()) root->GetConfig()->Get(OdString("fulltext"), enabled, section);
        value = enabled ? 1 : 0;
        traceSwitch.store(value);
    }
    return value == 1;
}

void TraceLine(const std::string& line) {
    smp_io* console = GetConsole();
    if (!console) return;
    const std::string text = line + "\n";
    console->Print(text.c_str(), static_cast<int>(text.size()));
    console->flush();
}

// A short fingerprint of a text for the trace (FNV-1a, 32 bits).
uint32_t Fingerprint(const void* bytes, uint32_t length) {
    // The FNV offset basis is also the result for no bytes, so an empty text, or one without an
    // address, is traced as #811c9dc5.
    uint32_t h = 2166136261u;
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (uint32_t i = 0; i < length; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

// The heading line gets the printed reference only when data loads as one; otherwise it stands
// alone. The texts follow, one line each, numbered from 0 in stream order.
void TraceTexts(const char* heading, OdBase* db, const void* data, uint32_t dataLength,
                const OdIndexDataStream& keys) {
    if (!TraceOn()) return;
    std::string line = heading;
    const OdTypeMgr* types = db ? db->GetTypeMgr() : nullptr;
    if (types && data && dataLength > 0) {
        OdRef ref;
        if (types->Load(kRefType, &ref, data, kHostOrder, 1) > 0) {
            OdString printed;
            ref.PrintToOdString(printed);
            const char* text = printed.StrGet();
            line += text ? text : "";
        }
    }
    TraceLine(line);
    for (uint32_t i = 0; i < keys.GetCount(); ++i) {
        void* bytes = nullptr;
        uint32_t length = 0;
        keys.Get(bytes, length, i);
        // The longest line has two ten-digit numbers and eight hex digits, 34 characters with the
        // punctuation, so 64 bytes hold it with its terminator.
        char text[64];
        std::snprintf(text, sizeof text, "%u: [%u] #%08x", i, length,
                      Fingerprint(bytes, bytes ? length : 0));
        TraceLine(text);
    }
}

// Implicit maintenance is off for an explicit path, and for a path whose service keeps no
// transactions while a batch or shadow level is open.
bool GateClosed(const OdIndexFulltextMP* path, OdBase* db) {
    // The explicit flag is tested first, so such a path stays closed to implicit maintenance even
    // when its service has transactions.
    if (path->fulltextFlags & OdIDXMP_EXPLICIT) return true;
    if (path->fulltextFlags & OdIDXMP_HAS_TRANSACTIONS) return false;
    // Without a base or a current transaction resource no level can be open, and the gate counts
    // as open.
    OdTransactionResource* resource = db ? db->CurrentTransactionResource() : nullptr;
    return resource && resource->GetLevel() > 0;
}

// The registration's hash slot: 8 zero bytes at the position (grown to fit).
unsigned char* HashSlot(MemFile* keys) {
    // The position stays in front of the slot; RegisterTexts moves it on once the hash is in
    // place.
    unsigned char* slot = OdRegGrow(keys, kHashLength);
    if (slot) std::memset(slot, 0, kHashLength);
    return slot;
}

// Builds the key stream over the texts collected in store, part lengths in lengths.
int AddParts(OdMultipleIndexDataStream& stream, std::string& store,
             const std::vector<uint32_t>& lengths) {
    // The texts lie in store without separators, so the running offset alone tells them apart.
    // Lengths 2, 0 and 3 give parts at offsets 0, 2 and 2; the empty one still becomes a part and
    // keeps its number.
    size_t at = 0;
    for (uint32_t length : lengths) {
        const int rc = stream.Append(store.data() + at, length);
        if (rc != 0) return rc;
        at += length;
    }
    return 0;
}

// The texts of one object: the count, hash and parts.
struct Texts {
    // Both words start at zero because FoldHash carries on from what they hold. A container with a
    // count of 0 therefore keeps a zero hash.
    uint32_t hash[2] = {0, 0};
    std::string store;
    std::vector<uint32_t> lengths;
};

// Walks the stored strings from the member's place in the record, folding each into the hash and
// adding its text to store. For a container the count goes into the registration on the way; the
// hash is left to RegisterTexts. A failure can leave the count registered and texts half filled,
// so callers must give up on any non-zero answer.
int CollectTexts(OdIndexFulltextMP* path, OdClassBuffer* buffer, MemFile* keys, Texts& texts) {
    int rc = buffer->SeekPartRead(path->partNumber);
    if (rc != 0) return rc;
    // A plain string member has no stored count and is handled as one element.
    uint32_t count = 1;
    if (path->memberFlags & OdIDXMP_CONTAINER_MEMBER) {
        unsigned char* at = nullptr;
        // Raw with an explicit length of 4 copies the count as stored, without translation into
        // key form. Any other answer than 4 means it could not be written.
        if (OdAppendMemberKey(path, keys, buffer, at, 4, nullptr, true) != 4) return kSetFull;
        std::memcpy(&count, at, 4);
        // OdAppendMemberKey moves neither position, so both the registration and the buffer must
        // be moved past the count here, or the hash would overwrite it and the first string would
        // be read from the count's bytes.
        OdRegMove(keys, 4);
        OdBufferAdvance(buffer, 4);
    }
    const OdTypeMgr& types = buffer->TypeMgr();
    for (uint32_t i = 0; i < count; ++i) {
        int32_t offset = 0;
        MemFile* image = OdBufferImage(buffer, offset);
        if (!image) return kSetFull;
        // The measurement reads from the image's own position, which therefore has to be set to
        // the buffer's offset first.
        image->Seek(offset, 0, nullptr);
        const int32_t measured = types.DiskLenGetFromMemFile(kStringType, image, kHostOrder, 1);
        if (measured <= 0) return kSetFull;
        const auto length = static_cast<uint32_t>(measured);
        uint32_t available = length;
        // available goes in as the bytes wanted and is compared afterwards, so a string whose
        // measured length runs past the end of the image is refused before it is hashed or copied.
        const unsigned char* stored = image->Seek(offset, 0, &available);
        if (!stored || available < length) return kSetFull;
        // Hashing comes before the length test below, so a stored string of 3 bytes or fewer
        // changes the hash although it adds no text. The number of texts can thus be lower than
        // the count.
        OdIndexFulltextMP::FoldHash(texts.hash, stored, length);
        if (length > 3) {
            // A stored string is at least its frame long; a shorter one gives an empty text.
            const uint32_t textLength = length >= kStringFrame ? length - kStringFrame : 0;
            texts.store.append(reinterpret_cast<const char*>(stored) + 4, textLength);
            texts.lengths.push_back(textLength);
        }
        // Moves by the whole stored length, frame included, to stand on the next element.
        OdBufferAdvance(buffer, length);
    }
    return 0;
}

}  // namespace

void OdResetFulltextTrace() { traceSwitch.store(-1); }

// Folds one stored string into a running hash. From {0, 0}, the four bytes 1, 2, 9, 9 give: word 0
// becomes 4; word 1 becomes 1, then 9 * 1 + 2 = 11; word 0 ends as 4 ^ 11 = 15. The next string
// continues from {15, 11}, so the order of a container's elements counts. Registered hashes are
// compared with new ones, so changing this arithmetic makes unchanged objects look changed.
void OdIndexFulltextMP::FoldHash(uint32_t hash[2], const unsigned char* stored,
                                 uint32_t storedLength) {
    hash[0] += storedLength;
    // The last two stored bytes stay out of word 1, and the test keeps lengths 0 and 1 from
    // wrapping around to a huge count.
    const uint32_t folded = storedLength >= 2 ? storedLength - 2 : 0;
    // Unsigned arithmetic wraps at 32 bits, which is defined and part of the result.
    for (uint32_t i = 0; i < folded; ++i) hash[1] = 9u * hash[1] + stored[i];
    hash[0] ^= hash[1];
}

namespace {

// The registration entry of the texts at the buffer: the count, then their hash (a zero hash
// while the gate is closed, which closed then reports). texts receives the texts.
int RegisterTexts(OdIndexFulltextMP* path, OdClassBuffer* buffer, MemFile* keys, Texts& texts,
                  bool& closed) {
    // The gate is asked once and its answer handed back, so the caller decides about sending on
    // the same answer that decided about the hash.
    closed = GateClosed(path, buffer->GetBase());
    if (!closed) {
        const int rc = CollectTexts(path, buffer, keys, texts);
        if (rc != 0) return rc;
    }
    // The slot is taken only after the texts are collected, because collecting may grow the
    // registration and move its position.
    unsigned char* slot = HashSlot(keys);
    if (!slot) return kSetFull;
    if (!closed) std::memcpy(slot, texts.hash, kHashLength);
    OdRegMove(keys, kHashLength);
    return 0;
}

}  // namespace

// The texts are gathered only to get their hash and are then dropped; nothing goes to the service.
int OdIndexFulltextMP::RegisterKeys(OdClassBuffer* buffer, OdKeyReg* newKeys) {
    if (!buffer || !newKeys) return kIllegalCall;
    Texts texts;
    bool closed = false;
    return RegisterTexts(this, buffer, newKeys, texts, closed);
}

namespace {

// Registers the texts and sends them all in one insert; with the old hash given, only when the
// new hash differs from it.
int SendTexts(OdIndexFulltextMP* path, OdClassBuffer* buffer, MemFile* newKeys, void* data,
              uint32_t dataLength, unsigned short check, const uint32_t* oldHash) {
    OdBase* db = buffer->GetBase();
    // A non-zero check is expected only where the gate is closed, since an open gate goes on to
    // change the index.
    if (check != 0 && !GateClosed(path, db)) ODAX_assert("(hold == OdFALSE)", __FILE__, __LINE__);
    Texts texts;
    bool closed = false;
    // The new entry is registered before anything is compared or sent, so newKeys holds the
    // current hash even when the texts turn out unchanged.
    int rc = RegisterTexts(path, buffer, newKeys, texts, closed);
    if (rc != 0 || closed) return rc;
    // The look-up reports through rc, and only a negative value counts as failure; AddParts then
    // overwrites it.
    OdBucket* bucket = path->GetBucket(db, rc, 1);
    if (rc < 0) return rc;
    OdMultipleIndexDataStream keys(0);
    rc = AddParts(keys, texts.store, texts.lengths);
    if (rc != 0) return rc;
    OdSimpleIndexDataStream values(0, data, dataLength);
    TraceTexts(oldHash ? "<<ReIndexing as fulltext: " : "<<Indexing as fulltext: ", db, data,
               dataLength, keys);
    // Both words must match to skip the insert. The texts were traced just before, so an unchanged
    // object shows its texts followed by the "nothing changed" line.
    if (oldHash && texts.hash[0] == oldHash[0] && texts.hash[1] == oldHash[1]) {
        if (TraceOn()) TraceLine(">>Fulltext ReIndexing done (nothing changed)");
        return 0;
    }
    // No delete precedes the insert on an update: the service replaces the texts it holds for this
    // reference as a whole.
    rc = OdIndexInsert(bucket, path->logicalIndexId, keys, values);
    if (TraceOn()) TraceLine(oldHash ? ">>Fulltext ReIndexing done" : ">>Fulltext Indexing done");
    return rc;
}

}  // namespace

// Passing no old hash makes SendTexts insert without comparing.
int OdIndexFulltextMP::InsertEntries(OdClassBuffer* buffer, OdKeyReg* newKeys,
                                     unsigned long dataLength, void* data, unsigned short check) {
    if (!buffer || !newKeys) return kIllegalCall;
    return SendTexts(this, buffer, newKeys, data, static_cast<uint32_t>(dataLength), check,
                     nullptr);
}

int OdIndexFulltextMP::UpdateEntries(OdClassBuffer* buffer, OdKeyReg* oldKeys, OdKeyReg* newKeys,
                                     unsigned long dataLength, void* data, OdObjDesc*,
                                     unsigned short check) {
    if (!buffer || !oldKeys || !newKeys) return kIllegalCall;
    // The old entry: a container's count (not compared), then the hash.
    if (memberFlags & OdIDXMP_CONTAINER_MEMBER) OdRegMove(oldKeys, 4);
    // Stays zero when the old registration has fewer than 8 bytes left. A zero old hash, which a
    // closed gate also registers, makes the texts go out unless the new hash is zero too.
    uint32_t oldHash[2] = {0, 0};
    if (const unsigned char* at = OdRegBytes(oldKeys, kHashLength)) std::memcpy(oldHash, at, 8);
    // OdRegBytes does not move the position, so the step past the hash is made here, after the
    // copy.
    OdRegMove(oldKeys, kHashLength);
    return SendTexts(this, buffer, newKeys, data, static_cast<uint32_t>(dataLength), check,
                     oldHash);
}

// Deletes by the data alone: the null key stream names no texts, as the registration holds only
// their hash. The registration position is moved before the gate is tested, so it has moved even
// when nothing is deleted.
int OdIndexFulltextMP::DeleteEntries(OdBase* db, OdKeyReg* oldKeys, unsigned long dataLength,
                                     void* data, unsigned short check) {
    if (!oldKeys) return kIllegalCall;
    if (memberFlags & OdIDXMP_CONTAINER_MEMBER) OdRegMove(oldKeys, 4);
    OdRegMove(oldKeys, kHashLength);
    if (GateClosed(this, db)) return 0;
    if (check != 0) ODAX_assert("(hold == OdFALSE)", __FILE__, __LINE__);
    int rc = 0;
    OdBucket* bucket = GetBucket(db, rc, 1);
    if (rc < 0) return rc;
    OdSimpleIndexDataStream values(0, data, static_cast<uint32_t>(dataLength));
    return OdIndexDelete(bucket, logicalIndexId, nullptr, values);
}

// Writes the 8-byte hash as the search key, from the registration if there is one, else from the
// record. On success key and room move together: a room of 20 becomes 12. An index id that is not
// this path's writes nothing and answers 0, leaving key and room alone.
int OdIndexFulltextMP::GetSearchKey(OdBase* db, short indexId, unsigned long& room, char*& key,
                                    OdClassBuffer* buffer, OdKeyReg* oldKeys) {
    const bool wanted = indexId == logicalIndexId && indexId != OdIDXMP_NO_INDEX;
    if (oldKeys) {
        // The registration holds the whole hash: that is the key.
        if (memberFlags & OdIDXMP_CONTAINER_MEMBER) OdRegMove(oldKeys, 4);
        const unsigned char* at = OdRegBytes(oldKeys, kHashLength);
        // A key that is not wanted skips only the copy; the registration is still moved past the
        // hash below.
        if (wanted && !GateClosed(this, db)) {
            if (room < kHashLength || !at) return kSetFull;
            std::memcpy(key, at, kHashLength);
            key += kHashLength;
            room -= kHashLength;
        }
        OdRegMove(oldKeys, kHashLength);
        return 0;
    }
    // Without a registration the value must come from the record, which needs both a buffer and a
    // member that is present.
    if (!buffer || (memberFlags & OdIDXMP_MEMBER_MISSING)) return kIllegalCall;
    if (!wanted || GateClosed(this, db)) return 0;
    if (room < kHashLength) return kSetFull;
    // The hash of the first element alone.
    OdKeyReg scratch;
    int rc = buffer->SeekPartRead(partNumber);
    if (rc != 0) return rc;
    if (memberFlags & OdIDXMP_CONTAINER_MEMBER) OdBufferAdvance(buffer, 4);
    int32_t offset = 0;
    MemFile* image = OdBufferImage(buffer, offset);
    if (!image) return kSetFull;
    image->Seek(offset, 0, nullptr);
    const int32_t measured =
        buffer->TypeMgr().DiskLenGetFromMemFile(kStringType, image, kHostOrder, 1);
    // A length of zero or less is turned into 0 available bytes, so the image is not asked for it
    // and the test below answers kSetFull.
    uint32_t available = measured > 0 ? static_cast<uint32_t>(measured) : 0u;
    const unsigned char* stored = available ? image->Seek(offset, 0, &available) : nullptr;
    if (!stored || measured <= 0 || available < static_cast<uint32_t>(measured)) return kSetFull;
    uint32_t hash[2] = {0, 0};
    FoldHash(hash, stored, static_cast<uint32_t>(measured));
    std::memcpy(key, hash, kHashLength);
    key += kHashLength;
    room -= kHashLength;
    return 0;
}

// ---- explicit full text ------------------------------------------------------------------------

int OdIndexFulltextMP::IndexBuffer(OdClassBuffer* buffer, OdIndexDataStream& data, OdObjDesc* desc,
                                   OdParameterList* call) {
    // Needs an extractor that can work on a stored record; IndexObject is the counterpart for a
    // live object. Both let the extractor create and fill the key stream and then insert it under
    // data.
    if (!keyExtractor || !keyExtractor->CanFillFromBuffer()) return kInternal;
    OdIndexDataStream* keys = nullptr;
    int rc = keyExtractor->CreateKeyStream(keys);
    if (!keys) return rc;
    // The created stream belongs to this call from here on and is freed on every return.
    std::unique_ptr<OdIndexDataStream> owned(keys);
    rc = buffer ? buffer->SeekPartRead(partNumber) : kIllegalCall;
    if (rc != 0) return rc;
    OdBase* db = buffer->GetBase();
    OdBucket* bucket = GetBucket(db, rc, 1);
    // The descriptor serves only to name the class for the extractor.
    OdMetaTypeHandle* type = desc ? desc->GetClassHandle() : nullptr;
    if (!type) ODAX_assert("pMetaType", __FILE__, __LINE__);
    if (rc == 0) {
        OdParameterSet none;
        rc = keyExtractor->FillKeyStream(buffer->GetPersBuffer(), type, memberPath, *keys,
                                         parameters ? *parameters : none, call);
        if (rc == 0) rc = OdIndexInsert(bucket, logicalIndexId, *keys, data);
    }
    return rc;
}

int OdIndexFulltextMP::IndexObject(OdObject* object, OdIndexDataStream& data,
                                   OdParameterList* call) {
    if (!keyExtractor || !keyExtractor->CanFillFromObject()) return kInternal;
    if (!object) ODAX_assert("pObject", __FILE__, __LINE__);
    OdBase* db = object ? object->GetBase() : nullptr;
    if (object && !db) ODAX_assert("pBase", __FILE__, __LINE__);
    // The null tests are made again after the assertions, so a call that gets past them still ends
    // with kIllegalCall before db is used.
    if (!object || !db) return kIllegalCall;
    OdIndexDataStream* keys = nullptr;
    int rc = keyExtractor->CreateKeyStream(keys);
    if (!keys) return rc;
    std::unique_ptr<OdIndexDataStream> owned(keys);
    OdBucket* bucket = GetBucket(db, rc, 1);
    OdMetaPersClass* type = object->GetMetaType();
    if (!type) ODAX_assert("pMetaType", __FILE__, __LINE__);
    if (rc >= 0) {
        OdParameterSet none;
        rc = keyExtractor->FillKeyStream(object, type ? type->handle : nullptr, memberPath, *keys,
                                         parameters ? *parameters : none, call);
        if (rc == 0) rc = OdIndexInsert(bucket, logicalIndexId, *keys, data);
    }
    return rc;
}

// Needs only the base and the reference in data, not the object, and passes no key stream.
int OdIndexFulltextMP::UnindexInBase(OdBase* db, OdIndexDataStream& data) {
    int rc = 0;
    OdBucket* bucket = GetBucket(db, rc, 1);
    if (rc < 0) return rc;
    return OdIndexDelete(bucket, logicalIndexId, nullptr, data);
}

int OdIndexFulltextMP::UnindexObject(OdObject* object, OdIndexDataStream& data) {
    if (!object) ODAX_assert("pObject", __FILE__, __LINE__);
    OdBase* db = object ? object->GetBase() : nullptr;
    if (object && !db) ODAX_assert("pBase", __FILE__, __LINE__);
    if (!object || !db) return kIllegalCall;
    int rc = 0;
    OdBucket* bucket = GetBucket(db, rc, 1);
    if (rc < 0) return rc;
    // Gives the empty key a real address with length 0. Unlike UnindexInBase, this delete passes a
    // stream, not null.
    char nothing = 0;
    OdSimpleIndexDataStream empty(0, &nothing, 0);
    return OdIndexDelete(bucket, logicalIndexId, &empty, data);
}

namespace {

// Resolves the member name, takes the object's reference in stored form as the document, and runs
// through the class's index paths. Each explicit full-text path on that very member is indexed or
// unindexed, so one member may serve several indexes. The first failure ends the run, leaving
// earlier paths changed; if no path matches, the answer is 0.
int ExplicitMember(OdMetaPersClass* cls, const OdString& member, OdParameterList* call,
                   OdObject* object, bool remove) {
    if (!object) return kIllegalCall;
    OdMemberPath resolved;
    int rc = cls->ResolveMember(member, resolved, 0, nullptr);
    if (rc != 0) return rc;
    OdBase* db = object->GetBase();
    const OdTypeMgr* types = db ? db->GetTypeMgr() : nullptr;
    if (!types) return kIllegalCall;
    OdRef ref;
    object->GetRef(ref);
    unsigned char stored[32];
    // Stored with the same type and byte order that TraceTexts loads it with.
    const int32_t length = types->Store(kRefType, stored, &ref, kHostOrder, 1);
    if (length <= 0) return kInternal;
    OdSimpleIndexDataStream data(0, stored, static_cast<uint32_t>(length));
    OdIndexMP* path = nullptr;
    for (long i = 0; rc == 0 && cls->GetIndexMP(path, i) == 0; ++i) {
        OdIndexFulltextMP* text = path ? path->AsFulltextMP() : nullptr;
        // Implicit full-text paths are passed over, since record writes maintain them.
        if (!text || !(text->fulltextFlags & OdIDXMP_EXPLICIT) || !text->memberPath) continue;
        if (!(*text->memberPath == resolved)) continue;
        rc = remove ? text->UnindexObject(object, data) : text->IndexObject(object, data, call);
        // Translated so that the caller can tell a missing index from the end of an ordinary set;
        // being non-zero, it also ends the loop.
        if (rc == OdERR_END_OF_SET) rc = kNoIndexForMember;
    }
    return rc;
}

}  // namespace

int OdMetaPersClass::IndexMember(const OdString& member, OdParameterList* call, OdObject* object) {
    return ExplicitMember(this, member, call, object, false);
}

int OdMetaPersClass::UnIndexMember(const OdString& member, OdParameterList* call,
                                   OdObject* object) {
    // The call parameters are accepted but play no part in a removal.
    return ExplicitMember(this, member, call, object, true);
}

// ---- parameter look-ups of the index contexts --------------------------------------------------

int OdIndexSessionContext::FindParameter(const OdString& name, const OdString*& value) const {
    // A context without parameters answers like one that lacks the name, and value is left as it
    // was.
    if (!parameters) return kKeyNotFound;
    uint32_t position = 0;
    return parameters->Find(name, value, &position);
}

namespace {
// Shared by the open and update contexts, which both look in the parameters of their member path.
// A missing path and a path without parameters both count as key not found.
int PathParameter(const OdIndexMP* path, const OdString& name, const OdString*& value) {
    if (!path || !path->parameters) return kKeyNotFound;
    uint32_t position = 0;
    return path->parameters->Find(name, value, &position);
}
}  // namespace

int OdIndexOpenContext::FindParameter(const OdString& name, const OdString*& value) const {
    return PathParameter(memberPath, name, value);
}

int OdIndexUpdateContext::FindParameter(const OdString& name, const OdString*& value) const {
    return PathParameter(memberPath, name, value);
}

// This context has no parameters to search, so the name is ignored and value stays untouched.
int OdCoreContext::FindParameter(const OdString&, const OdString*&) const {
    return OdERR_NOT_IMPLEMENTED;
}
