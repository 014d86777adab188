/*
 * Builds the constant description of the module and hands out its address. The information block
 * points to a list of module tables, and the one table in it carries the class entry
 * DataSetU_MAIN, which leads from the description to the code. Everything has static storage, so
 * the pointers stay valid while the module is loaded.
 */
#include "4_binding/image_information.h"

#include "4_binding/class_entry.h"

namespace qor {

namespace {

// One line of exactly 88 characters.
constexpr char kNotice[] =
    "qoryhr2 1.00 - DataSet component module of the data server: opens, reads, writes tables.";
// The size includes the terminating null, so 88 characters give 89; a notice of another length
// stops the build.
static_assert(sizeof(kNotice) == 88 + 1, "the notice is one line of 88 characters");

const ModuleTable kModuleTable = {
    .zero = 0,
    .allOnes = 0xFFFF,
    .size1 = 1024,
    .size2 = 1024,
    .moduleName = {'q', 'o', 'r', 'y', 'h', 'r', '2', ' '},
    .zeroWord = 0,
    .classEntry = &DataSetU_MAIN,
    .one = 1,
    // Values the host gives meaning to; the module only carries them.
    .hostValue1 = 0x00010000,
    .hostValue2 = 0,
    .fifteen = 15,
    .zeroTail = {},
};

// The null entry marks the end of the list after its single table.
const ModuleTable* const kModuleTables[] = {&kModuleTable, nullptr};

// {440196D4-90F0-11D0-9F41-00A024BB830C}
constexpr Guid kImageIdentifier = {
    0x440196D4, 0x90F0, 0x11D0, {0x9F, 0x41, 0x00, 0xA0, 0x24, 0xBB, 0x83, 0x0C}};

const ImageInformation kImageInformation = {
    .marker = "QOR_Image_Information=",
    .magic = kImageMagic,
    .eight = 8,
    .version = "1.00",
    .releaseLevel = "1.00.00M0P010125",
    .buildDate = __DATE__,
    .moduleTables = kModuleTables,
    .notice = kNotice,
    .series = "001",
    .identifier = kImageIdentifier,
};

}  // namespace

const ImageInformation* imageInformation() { return &kImageInformation; }

}  // namespace qor
