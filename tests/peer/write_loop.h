#pragma once
// The writer a test kills at random moments: AddRecords, UpdateRecords and
// DeleteRecords calls of several records each, one after another, chosen by
// a seeded random source. Around each call it writes a line, flushed:
//   begin CALL add NAME:VALUE ...      before the call: what it will do
//   begin CALL update N:NAME:VALUE ...
//   begin CALL delete N ...
//   done CALL add N:NAME:VALUE ...     once the call has returned: what it did
//   done CALL update N:NAME:VALUE ...
//   done CALL delete N ...
// so that a test can tell the calls that are certainly kept (done) from the
// one that may be kept or not (begun). Names and values carry the call's
// number: a record shows which call wrote it last.
#include <cstdint>
#include <functional>
#include <string>

#include "tests/peer/peer_dataset.h"

namespace qor::peer {

struct WriteLoopSettings {
  uint32_t seed = 1;
  // The number of the first call: a new writer goes on from where the last stopped.
  int64_t firstCall = 1;
};

// Reads the live records of the open DataSet, says "ready COUNT", then
// writes until a call fails ("fail CALL ..."); its exit status then.
int runWriteLoop(PeerDataSet& dataset, const WriteLoopSettings& settings,
                 const std::function<void(const std::string&)>& say);

}  // namespace qor::peer
