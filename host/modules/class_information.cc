/*
 * Builds the descriptor tables through which the host describes the DataSet class and its two
 * interfaces. The constructor numbers every member, copies names from one shared list into the
 * class and interface tables, and then links the tables into the class information. The links are
 * pointers into this same object, so it has to stay in place while anyone uses them.
 */
#include "host/modules/class_information.h"

namespace qor::host {

namespace {

// The host's own record of the interface ids (from its registry, not the module).
constexpr Guid kV1M0Iid = {
    0xCBFB3DC1, 0x4BAA, 0x11D1, {0x9A, 0xC7, 0x00, 0xC0, 0x4F, 0xB9, 0x46, 0x56}};
constexpr Guid kV1M1Iid = {
    0x8E6F3C30, 0x5768, 0x11D4, {0x87, 0xB7, 0x00, 0xC0, 0x4F, 0x42, 0x2C, 0x57}};

// The members the host names: class member entry, interface member entry
// (0: none), name. A property's get and set share their entries.
struct NamedMember {
  int classEntry;
  int interfaceEntry;
  const char* name;
};

// Interface entries 29 and 40 to 42 have no row here, so they get a number and an owner but no
// name.
constexpr NamedMember kNamedMembers[] = {
    {3, 0, "init"},
    {4, 0, "defineVariables"},
    {5, 17, "Container"},
    {6, 18, "Close"},
    {7, 19, "Name"},
    {8, 20, "Label"},
    {9, 21, "Type"},
    {10, 22, "DateCreated"},
    {11, 23, "DateModified"},
    {12, 24, "RecordLength"},
    {13, 25, "CompressionRoutine"},
    {14, 26, "BookmarkLength"},
    {15, 27, "IsIndexed"},
    {16, 28, "IsOffsetAddressable"},
    {17, 30, "GetRecordCounts"},
    {18, 31, "LockRecord"},
    {19, 32, "GetColumnDefs"},
    {20, 33, "ProjectColumns"},
    {21, 34, "ReadRecords"},
    {22, 35, "AddRecords"},
    {23, 36, "UpdateRecords"},
    {24, 37, "AlterColumnDef"},
    {25, 38, "DeleteRecords"},
    {26, 39, "ChangeMode"},
    {27, 43, "GetRecordCounts_2"},
    {28, 44, "ReadRecords_2"},
    {29, 45, "AlterColumnDef_2"},
};

template <size_t N>
void numberMembers(std::array<MemberDescriptor, N>& members, const InterfaceDescriptor* owner) {
  for (size_t i = 0; i < N; ++i) {
    members[i].interface = owner;
    members[i].memberNumber = static_cast<int32_t>(i);
  }
}

}  // namespace

HostClassInformation::HostClassInformation() {
  numberMembers(classMembers_, nullptr);
  // Only the address of v1m0_ is stored here, so it does not matter that its contents are filled
  // in further down.
  numberMembers(v1m0Members_, &v1m0_);
  numberMembers(v1m1Members_, &v1m1_);
  for (const NamedMember& named : kNamedMembers) {
    classMembers_[named.classEntry].name = named.name;
    if (named.interfaceEntry == 0) continue;
    // V1M0 has entries 0 to 39. Entry 17 is therefore named in both interfaces, while entry 43 is
    // named in V1M1 only and would lie outside the V1M0 array.
    if (named.interfaceEntry < kV1M0Members) v1m0Members_[named.interfaceEntry].name = named.name;
    v1m1Members_[named.interfaceEntry].name = named.name;
  }
  v1m0_ = {v1m0Members_.data(), kV1M0Members, kV1M0Level, &kV1M0Iid};
  v1m1_ = {v1m1Members_.data(), kV1M1Members, kV1M1Level, &kV1M1Iid};
  interfaces_[0] = {&v1m0_, 0};
  interfaces_[1] = {&v1m1_, 0};
  information_ = {classMembers_.data(), kClassMembers, interfaces_.data(), 2};
}

const MemberDescriptor* HostClassInformation::interfaceMember(int interfaceNumber,
                                                              int entry) const {
  // Any interface number other than 0 selects V1M1. The entry is not checked, so it must be below
  // the chosen table's size.
  return interfaceNumber == 0 ? &v1m0Members_[entry] : &v1m1Members_[entry];
}

}  // namespace qor::host
