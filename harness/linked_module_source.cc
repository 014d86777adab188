// The module of programs linking qor_harness_linked: its layers, linked in.
#include "4_binding/module_entry.h"
#include "harness/module_source.h"

namespace qor::harness {

host::ModuleSource moduleSource() {
  return host::ModuleSource::linked(&mcn_main, "qoryhr2 (linked)");
}

}  // namespace qor::harness
