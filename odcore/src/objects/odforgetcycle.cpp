// Releasing networks of objects in memory by trial deletion (OdObject::ForgetCycle).
//
// Three passes over the objects reachable from the root, each a traversal with an explicit stack
// (recursion stays inside one object's members, through the walker); the mark bit of the
// link-count word keeps each object to one push per pass:
//   1. count down: every edge inside the network lowers its target's count, the root's count
//      drops for the reference being forgotten; every object reached is marked;
//   2. count up: the marks are cleared, objects still counted above 0 are held from outside;
//      from each of them the edges raise their targets again, and a target that was at 0 is
//      reachable from outside after all and is walked in turn;
//   3. collect: from the root, the objects still at 0 are gathered, their pointers to each
//      other dropped without counting, and freed.
// Every count and mark a pass changes is recorded first, so that an error restores them all.
#include <odcore/odbase.h>
#include <odcore/odlockspec.h>
#include <odcore/odmeta.h>
#include <odcore/odobject.h>
#include <odcore/odobjset.h>
#include <odcore/odondemand.h>
#include <odcore/odset.h>
#include <odcore/odwalker.h>

#include <unordered_map>
#include <vector>

namespace {

constexpr int kBadDepth = -2002;
constexpr int kNoDescription = -2006;
constexpr int kNotAssigned = -2012;
// "deep forget has found OdObject references without correct linkcounts"
constexpr int kInconsistentCounts = -2096;
constexpr int kEndOfSet = -2005;

// The link-count words as they were before the call, for every object a pass changed.
class WordLog {
public:
    void Touch(OdObject* object) {
        words.emplace(object, Word{static_cast<uint16_t>(object->GetLinkCount()),
                                   object->isVisited()});
    }
    void RestoreAll() {
        for (auto& [object, word] : words) {
            object->SetLinkCount(word.count);
            if (word.visited)
                object->setVisitedFlag();
            else
                object->clearVisitedFlag();
        }
    }

private:
    struct Word {
        uint16_t count;
        bool visited;
    };
    std::unordered_map<OdObject*, Word> words;
};

void SetCount(WordLog& log, OdObject* object, int count) {
    log.Touch(object);
    object->SetLinkCount(static_cast<uint16_t>(count));
}

// Reports the edges of one object: pointers and object-set elements, with OdDEEP also lazy
// references holding their object in memory. Walks never descend into other objects.
class PointerIterator : public OdObjectWalker {
public:
    PointerIterator(OdTypeMgr* types, OdDepthMode depth) : OdObjectWalker(types), depth(depth) {}

    virtual int HandleEdge(OdObject* source, OdObject* target) = 0;

    int Walk(OdObject* object) {
        current = object;
        return (*this)(object->GetMetaType(), object);
    }

    int HandleBaseType(void*, char, unsigned long) override { return 0; }
    int HandleTypeSet(OdSet*, OdMetaTypeSet*) override { return 0; }
    int HandleOdObjectPtr(OdObject** slot, OdMetaPersClass*) override {
        return slot && *slot ? HandleEdge(current, *slot) : 0;
    }
    int HandleOnDemand(OdOnDemand* ref, OdMetaOnDemand*) override {
        if (depth != OdDEEP || !ref) return 0;
        return FollowReference(*ref);
    }
    int HandlePersClassSet(OdObjectSet* set, OdMetaPersClassSet*) override {
        OdSet* store = set ? set->GetRep() : nullptr;
        if (!store) return 0;
        int result = 0;
        for (uint32_t i = 0; i < set->GetNum() && result >= 0; ++i) {
            auto* slot = static_cast<OdObject**>(store->Element(i));
            if (slot && *slot) result = HandleEdge(current, *slot);
        }
        return result < 0 ? result : 0;
    }
    int HandleOnDemandSet(OdObjectSet* set, OdMetaOnDemandSet* type) override {
        if (depth != OdDEEP || !set) return 0;
        OdMetaType* element = type ? type->GetLinkDesc() : nullptr;
        if (!element || !element->AsMetaOnDemand()) return kNoDescription;
        OdSet* store = set->GetRep();
        if (!store || store->GetAccMethod() != OdDIRECT) return 0;
        // The results of the elements are not reported.
        for (uint32_t i = 0;; ++i) {
            auto* ref = static_cast<OdOnDemand*>(store->Element(i));
            if (!ref) break;
            FollowReference(*ref);
        }
        return 0;
    }

protected:
    OdObject* current = nullptr;

private:
    // A reference that designates an object it holds in memory is an edge to that object; the
    // fetch's own count is taken back at once.
    int FollowReference(OdOnDemand& ref) {
        if (!ref.IsValid() || !ref.IsResponsible() || !ref.IsInMemory()) return 0;
        OdLockSpec noLock(OdNO_LOCK_MODE, OdFLAT);
        OdWatchSpec noWatch;
        OdObject* object = nullptr;
        const int fetched = ref.Get(object, &noLock, &noWatch, 1);
        if (fetched < 0) return fetched;
        if (!object) return 0;
        if (object->GetLinkCount() == 0) return kInconsistentCounts;
        object->SetLinkCount(static_cast<uint16_t>(object->GetLinkCount() - 1));
        return HandleEdge(current, object);
    }

    OdDepthMode depth;
};

class NetworkParser;

class EdgeIterator : public PointerIterator {
public:
    EdgeIterator(OdTypeMgr* types, OdDepthMode depth, NetworkParser* parser)
        : PointerIterator(types, depth), parser(parser) {}
    int HandleEdge(OdObject* source, OdObject* target) override;

private:
    NetworkParser* parser;
};

// The traversal of one pass: the objects whose mark differs from the pass's mark value are
// pushed and marked; each popped object is walked for its edges.
class NetworkParser {
public:
    NetworkParser(uint16_t mark, OdTypeMgr* types, OdDepthMode depth, WordLog& log)
        : mark(mark), edges(types, depth, this), log(log) {}
    virtual ~NetworkParser() = default;

    virtual int Visit(OdObject* /*source*/, OdObject* target) {
        const bool marked = target->isVisited();
        if (marked != (mark != 0)) {
            log.Touch(target);
            if (marked)
                target->clearVisitedFlag();
            else
                target->setVisitedFlag();
            pending.push_back(target);
        }
        return 0;
    }
    virtual int Process(OdObject* object) { return edges.Walk(object); }

    int Run(OdObject* root) {
        int result = Visit(nullptr, root);
        while (result >= 0 && !pending.empty()) {
            OdObject* next = pending.back();
            pending.pop_back();
            result = Process(next);
        }
        return result;
    }

protected:
    uint16_t mark;
    std::vector<OdObject*> pending;
    EdgeIterator edges;
    WordLog& log;
};

int EdgeIterator::HandleEdge(OdObject* source, OdObject* target) {
    return parser->Visit(source, target);
}

class CountDownParser : public NetworkParser {
public:
    CountDownParser(OdTypeMgr* types, OdDepthMode depth, WordLog& log)
        : NetworkParser(0x8000, types, depth, log) {}

    int Visit(OdObject* source, OdObject* target) override {
        // A new object met through a stored one joins its database.
        if (source && !target->IsAssigned() && source->GetBase())
            target->Assign(source->GetBase(), nullptr);
        if (target->GetLinkCount() == 0) return kInconsistentCounts;
        SetCount(log, target, target->GetLinkCount() - 1);
        return NetworkParser::Visit(source, target);
    }
};

class UpCounter : public PointerIterator {
public:
    UpCounter(OdTypeMgr* types, OdDepthMode depth, WordLog& log, std::vector<OdObject*>& live)
        : PointerIterator(types, depth), log(log), live(live) {}
    int HandleEdge(OdObject*, OdObject* target) override {
        if (target->GetLinkCount() == 0) live.push_back(target);
        SetCount(log, target, target->GetLinkCount() + 1);
        return 0;
    }

private:
    WordLog& log;
    std::vector<OdObject*>& live;
};

class CountUpIfNecessaryParser : public NetworkParser {
public:
    CountUpIfNecessaryParser(OdTypeMgr* types, OdDepthMode depth, WordLog& log)
        : NetworkParser(0, types, depth, log), upCounter(types, depth, log, live) {}

    int Process(OdObject* object) override {
        if (object->GetLinkCount() != 0) live.push_back(object);
        return NetworkParser::Process(object);
    }
    // Every object held from outside raises the objects it points to; one that was at 0 is
    // reachable after all and raises its own targets in turn.
    int Drain() {
        int result = 0;
        while (!live.empty()) {
            OdObject* object = live.back();
            live.pop_back();
            const int walked = upCounter.Walk(object);
            if (walked < 0 && result == 0) result = walked;
        }
        return result;
    }

private:
    std::vector<OdObject*> live;
    UpCounter upCounter;
};

// Drops the pointers of a freed object without counting: its targets are freed with it or
// have been counted down for the edge already.
class ObjectClearer : public OdObjectWalker {
public:
    ObjectClearer(OdTypeMgr* types, OdDepthMode depth) : OdObjectWalker(types), depth(depth) {}
    int HandleBaseType(void*, char, unsigned long) override { return 0; }
    int HandleTypeSet(OdSet*, OdMetaTypeSet*) override { return 0; }
    int HandleOdObjectPtr(OdObject** slot, OdMetaPersClass*) override {
        if (slot) *slot = nullptr;
        return 0;
    }
    int HandleOnDemand(OdOnDemand* ref, OdMetaOnDemand*) override {
        if (ref && depth == OdDEEP) ref->ClearResponsible();
        return 0;
    }
    int HandlePersClassSet(OdObjectSet* set, OdMetaPersClassSet* type) override {
        if (set && type && type->itemaccmeth == 2 && set->GetRep()) set->GetRep()->Clear();
        return 0;
    }
    int HandleOnDemandSet(OdObjectSet* set, OdMetaOnDemandSet*) override {
        if (set && depth == OdDEEP && set->GetRep())
            for (uint32_t i = 0;; ++i) {
                auto* ref = static_cast<OdOnDemand*>(set->GetRep()->Element(i));
                if (!ref) break;
                ref->ClearResponsible();
            }
        return 0;
    }

private:
    OdDepthMode depth;
};

class CollectGarbageParser : public NetworkParser {
public:
    CollectGarbageParser(OdTypeMgr* types, OdDepthMode depth, WordLog& log)
        : NetworkParser(0x8000, types, depth, log), clearer(types, depth) {}

    int Visit(OdObject* source, OdObject* target) override {
        if (target->GetLinkCount() != 0) return 0;
        return NetworkParser::Visit(source, target);
    }
    int Process(OdObject* object) override {
        garbage.push_back(object);
        return NetworkParser::Process(object);
    }
    // All pointers between the garbage go first, so that no destructor reaches a freed object.
    void Free() {
        for (OdObject* object : garbage) clearer(object->GetMetaType(), object);
        for (OdObject* object : garbage) delete object;
        garbage.clear();
    }

private:
    std::vector<OdObject*> garbage;
    ObjectClearer clearer;
};

}  // namespace

int OdObject::ForgetCycle(OdDepthMode depth) {
    if (depth == OdFLAT) return Forget();
    if (depth != OdNO_ONDEMAND && depth != OdDEEP) return kBadDepth;
    OdMetaPersClass* description = GetMetaType();
    OdBase* dictionary = description ? description->GetDictionary() : nullptr;
    if (!description || !dictionary) return IsAssigned() ? kNoDescription : kNotAssigned;
    OdTypeMgr* types = dictionary->GetTypeMgr();

    WordLog log;
    int result = 0;
    {
        CountDownParser down(types, depth, log);
        result = down.Run(this);
    }
    if (result >= 0) {
        CountUpIfNecessaryParser up(types, depth, log);
        result = up.Run(this);
        const int drained = up.Drain();
        if (result >= 0 && drained < 0) result = drained;
    }
    if (result < 0) {
        log.RestoreAll();
        return result;
    }
    const int count = GetLinkCount();
    CollectGarbageParser collect(types, depth, log);
    result = collect.Run(this);
    if (result < 0) {
        log.RestoreAll();
        return result;
    }
    collect.Free();
    return count;
}
