// The energy list of a sound calculation: every roadway sub-segment of the run stored as an
// FRoadSegment (with the speed overrides FSpeedTracker attaches) and an FFreeEnergy record. Per
// receiver the list computes each sub-segment's free-field energy, sorts the records by it,
// largest first, and sums it; the driver then walks the list, reports each sub-segment's
// attenuated contribution through Advance, and the walk ends as soon as what is left could add
// less than a tenth of what has been collected (remaining x 10 < accumulated).
//
// Driver loop per receiver: CalcEnergies(receiver); while More(): evaluate CurrentSegment(), then
// Advance(contribution).
//
// Database failures are reported with ReportDbError under "calcsnd/energy" and kept in Status(),
// so that More() turns false and the walk of that receiver ends.
#pragma once

#include <calcsnd/segmentemission.h>

#include <odcore/odlockspec.h>

#include <nobject/dictclasses.h>

#include <cstdint>
#include <memory>

class FRunDocument;
class FStringModule;

class CalcEnergyList {
 public:
  // Takes the database from document, the traffic mode from the run preferences (0 without) and
  // builds the list (Build). messages loads the text of the internal check 26030 (null: the
  // program's string table).
  CalcEnergyList(FRunDocument* document, const FStringModule* messages);
  // Close.
  virtual ~CalcEnergyList();
  CalcEnergyList(const CalcEnergyList&) = delete;
  CalcEnergyList& operator=(const CalcEnergyList&) = delete;

  // Gives back the current entry and deletes the stored entries with their segments and the
  // segments' speed overrides (DeleteFreeEnergyList, which reports its failures). The list is
  // empty afterwards; the status is the end of the list.
  void Close();

  // For one receiver (its first point): the energy of every entry at that point, kept in the
  // entry in memory, where the sort reads it (the receiver's energies are not written to the
  // database); then the sort, largest first, the total and the cursor on the first entry. An
  // entry without segment, or whose segment has no owner, is an internal check (26030 through
  // CalcBreak) and keeps its energy. A receiver without point, a failed walk and a failed sort
  // are reported and leave the status set: More() is
  // false for this receiver, and the next CalcEnergies starts afresh.
  void CalcEnergies(FPolylineObject* receiver);

  // Gives back the current entry and loads the first; on success remaining = total - its energy
  // and accumulated = 0. Status: the database's (the end of the list when it is empty).
  void First();
  // Gives back the current entry and loads the next.
  void Next();
  // Adds contribution to accumulated; when IsNegligible(remaining, accumulated) the walk ends
  // (status -2005), else the next entry is loaded and its energy taken off remaining.
  void Advance(float contribution);
  // True while the status is 0.
  bool More() const { return status_ == 0; }
  FFreeEnergy* Current() const { return current_; }
  // The current entry's segment; null without current entry.
  FSegment* CurrentSegment() const;
  // Total = the sum of the energies of all entries (walks the list; the cursor ends past it).
  void SumTotal();
  static bool IsNegligible(float remaining, float accumulated) {
    return remaining * 10.0f < accumulated;
  }
  // Assigns entry's segment to the database and stores it (depth 1), then assigns entry and
  // stores it (depth 0). 0, else the first failing status (reported).
  int StoreEntry(FFreeEnergy* entry);

  // The entries' emission reads the traffic flows through memo (FRunEmissionModel).
  void ReadTrafficThrough(calcsnd::FTrafficMemo* memo) { model_.ReadTrafficThrough(memo); }

  float Total() const { return total_; }
  float Remaining() const { return remaining_; }
  float Accumulated() const { return accumulated_; }
  int Status() const { return status_; }
  int32_t TrafficMode() const { return trafficMode_; }
  // The stored entries in list order.
  FFreeEnergyIndirectLSet& Entries() { return *entries_; }

 protected:
  // Sorts the entries by their energy, largest first (FFreeEnergyQuery on member 1,
  // descending). 0 or the status.
  virtual int SortEntries();

 private:
  // The sort done on the entries in memory when they have no two equal energies and none that
  // is not a number (the query's order is then theirs by energy alone): true, with status 0 or
  // the failing status of the set's rebuild; false when the query has to sort.
  bool SortInMemory(int& status);

 private:
  void Build(FRunDocument* document);
  // Gives the current entry back to the set.
  void GiveBack();
  // Sets and reports a failing status.
  void Fail(int status, int line);

  OdBase* base_ = nullptr;
  const FStringModule* messages_ = nullptr;
  int32_t trafficMode_ = 0;
  std::unique_ptr<FFreeEnergyIndirectLSet> entries_;
  FFreeEnergy* current_ = nullptr;
  float total_ = 0.0f;
  float remaining_ = 0.0f;
  float accumulated_ = 0.0f;
  int status_ = 0;
  FRunEmissionModel model_;
  OdLockSpec lock_{OdLOCK_NONE, OdFLAT};
  OdWatchSpec watch_{0, OdFLAT};
};
