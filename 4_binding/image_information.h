#pragma once
// The module's image information block and its module table.
#include "1_host/image_information.h"

namespace qor {

// The module's image information, constant for its whole life.
const ImageInformation* imageInformation();

}  // namespace qor
