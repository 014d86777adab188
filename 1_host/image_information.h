#pragma once
// The image-information block that mcn_main answers with, and the module
// table it leads to. Both are constant data the host reads by position.
#include <cstdint>

#include "1_host/class_data.h"
#include "1_host/guid.h"
#include "1_host/host_vectors.h"
#include "1_host/layout_check.h"

namespace qor {

// The word at byte 24 of the image information.
constexpr uint32_t kImageMagic = 0xB0BDEBED;

// 56 bytes: names the module and its class entry.
struct ModuleTable {
  uint16_t zero;
  uint16_t allOnes;  // 0xFFFF
  uint32_t size1;    // 1024
  uint32_t size2;    // 1024
  char moduleName[8];  // "qoryhr2 ", blank-padded, no terminator
  uint32_t zeroWord;
  ClassEntry classEntry;  // DataSetU_MAIN
  uint32_t one;
  uint32_t hostValue1;
  uint32_t hostValue2;
  uint32_t fifteen;
  uint8_t zeroTail[12];
};
QOR_CHECK_SIZE(ModuleTable, 56);
QOR_CHECK_OFFSET(ModuleTable, moduleName, 12);
QOR_CHECK_OFFSET(ModuleTable, classEntry, 24);
QOR_CHECK_OFFSET(ModuleTable, hostValue1, 32);
QOR_CHECK_OFFSET(ModuleTable, fifteen, 40);

// 112 bytes: the block mcn_main answers with.
struct ImageInformation {
  char marker[24];  // "QOR_Image_Information=" and two zero bytes
  uint32_t magic;   // kImageMagic
  uint32_t eight;
  char version[6];        // "d.dd", zero-padded
  char releaseLevel[20];  // 16 characters, zero-padded
  char buildDate[26];     // "Mmm dd yyyy", zero-padded
  const ModuleTable* const* moduleTables;  // null-terminated
  const char* notice;                      // one line of 88 characters
  char series[4];                          // "001"
  Guid identifier;
};
QOR_CHECK_SIZE(ImageInformation, 112);
QOR_CHECK_OFFSET(ImageInformation, magic, 24);
QOR_CHECK_OFFSET(ImageInformation, eight, 28);
QOR_CHECK_OFFSET(ImageInformation, version, 32);
QOR_CHECK_OFFSET(ImageInformation, releaseLevel, 38);
QOR_CHECK_OFFSET(ImageInformation, buildDate, 58);
QOR_CHECK_OFFSET(ImageInformation, moduleTables, 84);
QOR_CHECK_OFFSET(ImageInformation, notice, 88);
QOR_CHECK_OFFSET(ImageInformation, series, 92);
QOR_CHECK_OFFSET(ImageInformation, identifier, 96);

// The module's one export, mcn_main, as the host calls it: binds the module
// to the host block and answers its image information.
using ModuleMainEntry = const ImageInformation* (*)(HostBlock* hostBlock, uint32_t hostValue);

}  // namespace qor
