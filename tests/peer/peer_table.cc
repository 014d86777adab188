/*
 * Describes the two-column peer table and creates it filled with numbered records. createPeerTable
 * hands the spec to the engine, then appends in ascending order; a count of 0 leaves the table
 * empty.
 */
#include "tests/peer/peer_table.h"

#include <string>

namespace qor::peer {

host::TableSpec peerTableSpec(const TableName& table) {
  host::TableSpec spec;
  spec.library = table.library;
  spec.member = table.member;
  spec.label = "Peer records";
  // createPeerTable gives the values of a record in this column order.
  spec.columns = {
      host::ColumnSpec{.name = "NAME", .type = kCharacterColumn, .length = kNameLength},
      host::ColumnSpec{.name = "VALUE", .type = kNumericColumn, .length = 8},
  };
  return spec;
}

void createPeerTable(host::TableEngine& engine, const TableName& table, int32_t count) {
  host::Table& made = engine.createTable(peerTableSpec(table));
  for (int32_t n = 1; n <= count; ++n)
    engine.appendRecord(made, {std::string("r") + std::to_string(n), double(n)});
}

}  // namespace qor::peer
