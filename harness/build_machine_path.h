#pragma once
// A file the build made, named as this program must name it: unchanged on
// Linux; on Windows an absolute path of the Linux build machine becomes the
// same path on wine's drive Z:, which maps the machine's root.
#include <string>

namespace qor::harness {

std::string buildMachinePath(const char* path);

}  // namespace qor::harness
