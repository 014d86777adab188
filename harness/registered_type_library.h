#pragma once
// Registers the type library of the DataSet's client interfaces for this
// process, as an installer does before any late-bound client can call a
// DataSet by name: on Linux a library described from the method catalog
// (type_library_double.h) in the platform's registry, on Windows the built
// qoryhr2.tlb in the system's.

namespace qor::harness {

// Whether the library is registered now. Calling it again is harmless and
// restores a registration another test has taken away.
bool registerClientTypeLibrary();

}  // namespace qor::harness
