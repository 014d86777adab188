/*
 * Turns slashes into backslashes on Windows, so /out/a.tlb becomes Z:\out\a.tlb and out/a.tlb gets
 * no drive.
 */
#include "harness/build_machine_path.h"

namespace qor::harness {

std::string buildMachinePath(const char* path) {
#if defined(_WIN32)
  std::string windows = path[0] == '/' ? "Z:" : "";
  for (const char* c = path; *c != '\0'; ++c) windows += *c == '/' ? '\\' : *c;
  return windows;
#else
  return path;
#endif
}

}  // namespace qor::harness
