#pragma once
// The one table layout the peer program works on: NAME, character of
// kNameLength, and VALUE, numeric.
#include <cstdint>

#include "host/engine/table_engine.h"
#include "tests/peer/peer_records.h"

namespace qor::peer {

constexpr int32_t kNameLength = 12;

host::TableSpec peerTableSpec(const TableName& table);
// Makes the table (replacing one of that name no handle has open) with
// records r1 .. rCOUNT whose values are their numbers.
void createPeerTable(host::TableEngine& engine, const TableName& table, int32_t count);

}  // namespace qor::peer
