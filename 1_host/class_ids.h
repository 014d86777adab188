#pragma once
// The identifiers of the DataSet class and of the interfaces it offers:
// constants in this header, so that the host and its clients know them
// without linking the module.
#include <cstdint>

#include "1_host/guid.h"

namespace qor {

// Class id of DataSet: {8E6F3C32-5768-11D4-87B7-00C04F422C57}
inline constexpr Guid IYO_V1M1_CLSID = {
    0x8E6F3C32, 0x5768, 0x11D4, {0x87, 0xB7, 0x00, 0xC0, 0x4F, 0x42, 0x2C, 0x57}};
// Client interface V1M0 (methods 2 to 25): {CBFB3DC1-4BAA-11D1-9AC7-00C04FB94656}
inline constexpr Guid IYO_V1M0_IID = {
    0xCBFB3DC1, 0x4BAA, 0x11D1, {0x9A, 0xC7, 0x00, 0xC0, 0x4F, 0xB9, 0x46, 0x56}};
// Client interface V1M1 (methods 2 to 28): {8E6F3C30-5768-11D4-87B7-00C04F422C57}
inline constexpr Guid IYO_V1M1_IID = {
    0x8E6F3C30, 0x5768, 0x11D4, {0x87, 0xB7, 0x00, 0xC0, 0x4F, 0x42, 0x2C, 0x57}};
// The standard support-error-info interface: {DF0B3D60-548F-101B-8E65-08002B2BD119}
inline constexpr Guid kSupportErrorInfoIid = {
    0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
// The registered type library that describes both client interfaces:
// {2D91F006-62A7-11D0-9F3D-00A024BB830C}
inline constexpr Guid kTypeLibraryId = {
    0x2D91F006, 0x62A7, 0x11D0, {0x9F, 0x3D, 0x00, 0xA0, 0x24, 0xBB, 0x83, 0x0C}};
constexpr uint16_t kTypeLibraryMajorVersion = 1;
constexpr uint16_t kTypeLibraryMinorVersion = 1;

}  // namespace qor
