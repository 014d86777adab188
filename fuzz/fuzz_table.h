// The small table the DataSet fuzz targets open afresh for every input.
#pragma once

#include "host/engine/table_engine.h"

namespace qor::fuzz {

// Creates WORK.FUZZ in the engine: NAME $8, AGE (F3.), SECRET $4 (hidden),
// HEIGHT (F6.1), CITY $10, with three records.
qor::host::Table& createFuzzTable(qor::host::TableEngine& engine);

}  // namespace qor::fuzz
