// Linked into each DataSet fuzz target (the runtime reads these once per
// program). The host's and the automation library's storage ends: a block
// larger than they can give is refused (the caller answers no storage) rather
// than ending the run, as a real host's would.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=64";
}
