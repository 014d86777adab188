#pragma once
// DataSetU_MAIN, the class entry the module table names, and the end of the
// class data block it builds.
#include <cstdint>

#include "1_host/class_data.h"

namespace qor {

// Builds the class data block from the monitor's pool and stores it through
// the request; 0, or 0x80000803 with nothing stored.
int32_t DataSetU_MAIN(uint32_t ignored, ClassDataRequest* request);

// Gives the class data block back to the monitor's pool; 0.
int32_t DataSetTermClassData(ClassData* classData);

}  // namespace qor
