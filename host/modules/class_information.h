#pragma once
// The host's class information for DataSet: a class member table, and the
// member tables of its two interfaces (V1M0 at level 1, V1M1 at level 2).
// The gates point the context's members at these entries; the DataSet reads
// the calling interface's level through the interface member.
#include <array>

#include "1_host/member_descriptor.h"

namespace qor::host {

class HostClassInformation {
 public:
  static constexpr int kClassMembers = 30;
  static constexpr int kV1M0Members = 40;
  static constexpr int kV1M1Members = 46;
  static constexpr int kV1M0Level = 1;
  static constexpr int kV1M1Level = 2;

  HostClassInformation();
  HostClassInformation(const HostClassInformation&) = delete;
  HostClassInformation& operator=(const HostClassInformation&) = delete;

  const ClassInformation* get() const { return &information_; }
  const MemberDescriptor* classMember(int entry) const { return &classMembers_[entry]; }
  // Interface 0 is V1M0, interface 1 V1M1.
  const MemberDescriptor* interfaceMember(int interfaceNumber, int entry) const;

 private:
  std::array<MemberDescriptor, kClassMembers> classMembers_{};
  std::array<MemberDescriptor, kV1M0Members> v1m0Members_{};
  std::array<MemberDescriptor, kV1M1Members> v1m1Members_{};
  InterfaceDescriptor v1m0_{};
  InterfaceDescriptor v1m1_{};
  std::array<InterfaceListEntry, 2> interfaces_{};
  ClassInformation information_{};
};

}  // namespace qor::host
