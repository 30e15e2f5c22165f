# Installs the Debian packages that the build and the tests need, when any
# is missing: with apt-get as root, otherwise by printing the line to run.
# Sourced by tools/run and tools/test.

ensure_packages() {
  local missing=()
  local package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "These packages are missing. Install them, then run this again:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing ${missing[*]}" >&2
  DEBIAN_FRONTEND=noninteractive apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# What building olmedit needs; Google Benchmark for bench/, which every
# build compiles.
BUILD_PACKAGES=(g++ cmake ninja-build pkg-config libncurses-dev libgtest-dev libbenchmark-dev)
# What the tests need besides.
TEST_PACKAGES=(tmux python3)
# The Debian package: CPack asks file which files are programs, dpkg-shlibdeps
# (in dpkg-dev) finds their dependencies, man (man-db) renders the manual page.
TEST_PACKAGES+=(file dpkg-dev man-db)
# The README's pictures (tools/screenshots) draw their glyphs with GNU Unifont.
TEST_PACKAGES+=(unifont)
# The fuzzer: clang, and the libFuzzer and sanitizer runtimes, which Debian
# ships apart from clang.
TEST_PACKAGES+=(clang libclang-rt-14-dev)
