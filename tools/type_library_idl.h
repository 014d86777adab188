#pragma once
// The DataSet's type library ({2D91F006-62A7-11D0-9F3D-00A024BB830C},
// version 1.1) as IDL, written from the method catalog: the V1M0 and V1M1
// dual interfaces with every client method in slot order, member ids the
// interface member numbers, parameter types the client types. widl compiles
// the text into qoryhr2.tlb, so the library cannot describe other methods
// than the function tables hold.
#include <string>

namespace qor::tools {

// The whole IDL file.
std::string typeLibraryIdl();

}  // namespace qor::tools
