// The energy list: building it from the run's roadways, the energies per receiver, the sort and
// the walk with its early end.
#include <calcsnd/calcmessage.h>
#include <calcsnd/dbcounts.h>
#include <calcsnd/energy.h>
#include <calcsnd/iterators.h>
#include <calcsnd/listutil.h>
#include <calcsnd/speedoverrides.h>

#include "runvalues.h"

#include <appsvc/dberror.h>
#include <appsvc/resourcestring.h>
#include <appsvc/rundocument.h>
#include <odbasics/oderror.h>
#include <odcore/odbase.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr const char* kSource = "calcsnd/energy";
constexpr int kMessageInvalidSegment = 26030;  // "invalid segment in energy list"

}  // namespace

// Build runs in the body, after entries_ has been created. A failure there does not throw: it is
// reported and left in status_, with the entries appended so far still in the list.
CalcEnergyList::CalcEnergyList(FRunDocument* document, const FStringModule* messages)
    : base_(document ? document->GetBase() : nullptr),
      messages_(messages ? messages : &FStringTable::Program()),
      trafficMode_(calcsnd::RunTrafficEntryType(document)),
      entries_(std::make_unique<FFreeEnergyIndirectLSet>(base_, 0)) {
  Build(document);
}

// The entries are deleted through the set, so Close has to run before the set itself is released.
CalcEnergyList::~CalcEnergyList() {
  Close();
  entries_.reset();
}

void CalcEnergyList::Fail(int status, int line) {
  status_ = status;
  ReportDbError(nullptr, status, kSource, line);
}

void CalcEnergyList::Build(FRunDocument* document) {
  FSpeedTracker tracker(document);
  FRoadwayAllSetSegIter walk(base_, true);
  for (; walk.More(); walk.Next()) {
    // The tracker must hear of a new roadway before that roadway's first segment is applied to it.
    if (walk.IsNewObject()) tracker.StartRoadway();
    auto* segment = new FRoadSegment(walk.GetObject(), walk.StartPoint(), walk.EndPoint());
    tracker.ApplyToSegment(segment);
    auto* entry = new FFreeEnergy(segment);
    int r = StoreEntry(entry);
    if (r == 0) {
      r = entries_->Append(entry, 1);
      if (r != 0) ReportDbError(nullptr, r, kSource, __LINE__);
    }
    if (r != 0) {
      // Not in the list, so the list's deleter would never find them.
      if (entry->IsStored()) entry->Delete(OdFLAT);
      if (segment->IsStored()) segment->Delete(OdFLAT);
      // The pointer is cleared right after the discard, so that nothing run on the segment later,
      // such as Forget below, meets a discarded override.
      calcsnd::DiscardTrafficOverride(segment->theTrafficOverride);
      segment->theTrafficOverride = nullptr;
    }
    // Gives up this function's own hold on both objects, after success and failure alike. That is
    // why the error return comes only afterwards, and why neither pointer may be used from here
    // on.
    entry->Forget();
    segment->Forget();
    if (r != 0) {
      status_ = r;
      return;
    }
  }
  if (walk.Failed()) Fail(walk.Status(), __LINE__);
}

// Stores the segment first and then the entry that refers to it. The first failure ends the work
// and is returned; a null entry counts as success.
int CalcEnergyList::StoreEntry(FFreeEnergy* entry) {
  if (entry == nullptr) return 0;
  const auto place = [&](OdObject& object, OdDepthMode depth) {
    // An object that already belongs to a database is not assigned again.
    int r = object.GetBase() == nullptr ? object.Assign(base_) : 0;
    if (r == 0) {
      CountCalcDatabaseOperation(FCalcDatabaseOperation::Store);
      r = object.Store(depth);
    }
    if (r != 0) ReportDbError(nullptr, r, kSource, __LINE__);
    return r;
  };
  if (FSegment* segment = entry->theSegment) {
    if (const int r = place(*segment, OdSHALLOW); r != 0) return r;
  }
  return place(*entry, OdFLAT);
}

// Clearing current_ makes a second call harmless, so each walking method can start with this
// whatever state the last one left.
void CalcEnergyList::GiveBack() {
  if (current_ != nullptr) entries_->Unget(current_, &lock_, &watch_);
  current_ = nullptr;
}

void CalcEnergyList::Close() {
  GiveBack();
  if (entries_ != nullptr) DeleteFreeEnergyList(entries_.get());
  status_ = OdERR_END_OF_SET;
}

FSegment* CalcEnergyList::CurrentSegment() const {
  return current_ != nullptr ? current_->theSegment : nullptr;
}

// Starts a walk and resets its sums. remaining_ is the energy of the entries behind the current
// one, so it means something only once SumTotal has set total_ for the present energies.
void CalcEnergyList::First() {
  GiveBack();
  status_ = entries_->GetNum() == 0 ? OdERR_END_OF_SET : entries_->Seek(0, OdSTART);
  if (status_ == 0) status_ = entries_->Get(current_, 0, OdCURRENT, &lock_, &watch_);
  if (status_ != 0) {
    current_ = nullptr;
    return;
  }
  remaining_ = total_ - current_->theEnergy;
  accumulated_ = 0.0f;
}

// Moves on without touching remaining_ or accumulated_. The full walks in this class use it; a
// walk that may end early goes through Advance.
void CalcEnergyList::Next() {
  GiveBack();
  status_ = entries_->Seek(1, OdCURRENT);
  if (status_ == 0) status_ = entries_->Get(current_, 0, OdCURRENT, &lock_, &watch_);
  if (status_ != 0) current_ = nullptr;
}

// Takes the contribution of the current entry and decides whether the rest is worth visiting. With
// energies 60, 30 and 10, First leaves remaining_ at 40, and each Advance lowers it to 10 and then
// 0. On the early end current_ stays held until the next GiveBack.
void CalcEnergyList::Advance(float contribution) {
  accumulated_ += contribution;
  if (IsNegligible(remaining_, accumulated_)) {
    status_ = OdERR_END_OF_SET;
    return;
  }
  Next();
  if (status_ == 0) remaining_ -= current_->theEnergy;
}

void CalcEnergyList::SumTotal() {
  total_ = 0.0f;
  for (First(); More(); Next()) total_ += current_->theEnergy;
}

// Descending order puts the strongest entries first, so that what remains shrinks as fast as
// possible and Advance can stop early. The database query runs only when the list cannot be sorted
// in memory.
int CalcEnergyList::SortEntries() {
  if (entries_->GetNum() == 0) return 0;
  CountCalcDatabaseOperation(FCalcDatabaseOperation::Query);
  int r = 0;
  if (SortInMemory(r)) return r;
  FFreeEnergyQuery query(nullptr, nullptr, 0);
  // Sort operation 1: descending.
  r = query.SortBySecondMember(1, -1, 0, 0);
  if (r == 0) r = entries_->Query(&query, nullptr, &lock_, &watch_);
  return r;
}

// False means the set is untouched and the query has to sort it. True means the sort was handled
// here, and status then tells whether rebuilding the set succeeded.
bool CalcEnergyList::SortInMemory(int& status) {
  status = 0;
  std::vector<FFreeEnergy*> members;
  if (!ReadMembersInMemory(*entries_, members)) return false;
  // A NaN breaks the strict ordering that std::sort requires of its comparison, so such a list is
  // left to the query.
  for (const FFreeEnergy* member : members)
    if (std::isnan(member->theEnergy)) return false;
  std::vector<FFreeEnergy*> ordered(members);
  std::sort(ordered.begin(), ordered.end(), [](const FFreeEnergy* a, const FFreeEnergy* b) {
    return a->theEnergy > b->theEnergy;
  });
  // Two equal energies (-0.0 and 0.0 among them) are ordered by the query by their identities:
  // only a list without ties has the one order that a sort by energy alone gives.
  for (std::size_t i = 1; i < ordered.size(); ++i)
    if (!(ordered[i - 1]->theEnergy > ordered[i]->theEnergy)) return false;
  if (ordered == members) return true;
  // The set rebuilt in that order as the query rebuilds it: every member taken out, then
  // appended again, held meanwhile.
  for (FFreeEnergy* member : ordered) member->Remember();
  const std::size_t count = members.size();
  // One seek serves the whole loop: it relies on each deletion leaving the set positioned at the
  // next member.
  status = entries_->Seek(0, OdSTART);
  for (std::size_t i = 0; i < count && status == 0; ++i) status = entries_->Delete();
  for (std::size_t i = 0; i < count && status == 0; ++i) status = entries_->Append(ordered[i], 1);
  // Runs even when the rebuild stopped halfway, so that each Remember is matched.
  for (FFreeEnergy* member : ordered) member->Forget();
  return true;
}

// The order of steps matters: energies, sort, total, then First, which needs the new total for
// remaining_. After success the walk stands on the strongest entry, ready for Advance.
void CalcEnergyList::CalcEnergies(FPolylineObject* receiver) {
  GiveBack();
  if (receiver == nullptr) {
    status_ = OdERR_END_OF_SET;
    return;
  }
  FPoint* loaded = nullptr;
  if (const int r = receiver->GetFirstPoint(loaded); r != 0 || loaded == nullptr) {
    Fail(r != 0 ? r : OdERR_END_OF_SET, __LINE__);
    return;
  }
  // Works on a copy, so the receiver gets its point back before the long walk begins.
  FPoint at(*loaded);
  receiver->UngetPoint(loaded);

  auto* listener = dynamic_cast<FReceiver*>(receiver);
  FResourceString text(messages_, 256);
  for (First(); More(); Next()) {
    FSegment* segment = CurrentSegment();
    if (segment == nullptr || segment->GetOwner() == nullptr) {
      CalcBreak(nullptr, text.Load(kMessageInvalidSegment), kSource, __LINE__);
      continue;
    }
    // The list holds its records in memory and the sort reads them there: a receiver's energies
    // are nobody else's, so they are not written to the database.
    current_->theEnergy = segment->GetFreeFieldEnergy(listener, &at, trafficMode_, model_);
  }
  // The loop also stops on a database error; only the end-of-set status shows that the walk
  // reached the last entry.
  if (status_ != OdERR_END_OF_SET) {
    Fail(status_, __LINE__);
    return;
  }
  if (const int r = SortEntries(); r != 0) {
    Fail(r, __LINE__);
    return;
  }
  SumTotal();
  if (status_ != OdERR_END_OF_SET) {
    Fail(status_, __LINE__);
    return;
  }
  First();
}
