# Shared by the scripts: installs what a fresh machine lacks and configures builds.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# Debian packages the builds need.
qor_packages=(cmake make g++ googletest libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev
              g++-multilib qemu-user-static clang libclang-rt-dev)
# The Windows builds' packages: mingw-w64 (posix threads), widl for the type
# library, and wine64 to run the x86_64 programs.
qor_windows_packages=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 mingw-w64-tools wine wine64)

qor_install_missing() {
  local missing=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

qor_jobs() { nproc 2>/dev/null || echo 2; }

# qor_configure NAME: configures build/NAME for one of the known builds.
qor_configure() {
  local name=$1 dir="$root/build/$1"
  local args=(-S "$root" -B "$dir" -DQOR_WERROR=ON)
  case "$name" in
    x86_64) args+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOR_BENCHMARKS=ON) ;;
    asan)   args+=(-DCMAKE_BUILD_TYPE=Debug -DQOR_SANITIZE=address,undefined) ;;
    tsan)   args+=(-DCMAKE_BUILD_TYPE=Debug -DQOR_SANITIZE=thread) ;;
    i686)   args+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo
                   -DCMAKE_TOOLCHAIN_FILE="$root/cmake/i686-linux.cmake") ;;
    windows-i686)   args+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo
                           -DCMAKE_TOOLCHAIN_FILE="$root/cmake/i686-w64-mingw32.cmake") ;;
    windows-x86_64) args+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo
                           -DCMAKE_TOOLCHAIN_FILE="$root/cmake/x86_64-w64-mingw32.cmake") ;;
    # The libFuzzer targets only (fuzz/), with clang under ASan and UBSan.
    fuzz)   args+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQOR_SANITIZE=address,undefined -DQOR_FUZZ=ON
                   -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
    *) echo "unknown build: $name (x86_64, asan, i686, tsan, windows-i686, windows-x86_64, fuzz)" >&2
       return 2 ;;
  esac
  cmake "${args[@]}" >/dev/null
}

# The ThreadSanitizer build builds only the test programs that hold thread
# tests and runs only those tests, so that it adds a fraction of a build to a
# test run.
qor_tsan_targets=(binding_tests host_tests platform_tests interface_tests module_tests)
# The thread tests: gates and DataSets through them, client calls and
# interface counts, the host's scheduling, the platform's
# thread-safe parts.
qor_tsan_test_names=(GateThreadsTest ClientCallsTest.Concurrent ConcurrentClientsTest
                     AutomationDispatchThreadsTest InterfaceIdentityTest.OfTwoThreads
                     RunTokenTest WorkDispatcher KernelTest.ACallOfAYieldingVector
                     ClientInterfacesTest.CountsStayRightUnderConcurrentRequests
                     ClientInterfacesTest.LastReleaseOnAClientThreadRacesTheContainersClose
                     DualRuntimeTest.ContextsOfManyThreadsStayApart
                     InterlockedTest ErrorInfoTest TypeLibraryRegistryTest)
qor_tsan_tests=$(IFS='|'; echo "${qor_tsan_test_names[*]}")

# The 32-bit Windows build makes the module DLL and its type library only:
# nothing 32-bit runs on this machine; the DLL is inspected instead.
qor_windows_i686_targets=(qoryhr2 qoryhr2_type_library)

qor_is_windows_build() { [[ "$1" == windows-* ]]; }

qor_build() {
  local targets=()
  if [ "$1" = tsan ]; then
    for target in "${qor_tsan_targets[@]}"; do targets+=(--target "$target"); done
  fi
  if [ "$1" = fuzz ]; then targets+=(--target qor_fuzz_targets); fi
  if [ "$1" = windows-i686 ]; then
    for target in "${qor_windows_i686_targets[@]}"; do targets+=(--target "$target"); done
  fi
  qor_configure "$1" && cmake --build "$root/build/$1" -j "$(qor_jobs)" "${targets[@]}"
}

# qor_test_selection NAME: the ctest arguments that choose the build's tests.
# qor_fuzz_run TARGET ARGS...: runs a fuzz target of the fuzz build over a
# scratch copy of its corpus (the committed seeds stay as they are); inputs
# that fail are kept in build/fuzz/artifacts/TARGET/.
qor_fuzz_targets=(table_file_fuzzer dataset_methods_fuzzer client_calls_fuzzer)
qor_fuzz_run() {
  local target=$1; shift
  local scratch; scratch=$(mktemp -d)
  cp "$root/fuzz/corpus/$target"/* "$scratch/"
  local artifacts="$root/build/fuzz/artifacts/$target"
  mkdir -p "$artifacts"
  local rc=0
  (cd "$scratch" && "$root/build/fuzz/fuzz/$target" -seed=1 -artifact_prefix="$artifacts/" "$@" \
     "$scratch") || rc=$?
  rm -rf "$scratch"
  return $rc
}

qor_test_selection() {
  if [ "$1" = tsan ]; then echo "-R $qor_tsan_tests"; fi
}
