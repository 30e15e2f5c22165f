# shellcheck shell=bash
# Installs the Debian packages that the build and the tests need, when any
# is missing: with apt-get as root, otherwise by printing the line to run.
# Sourced by tools/run and tools/test. To add a package, add it to the list
# that needs it, with a comment saying what for.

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
    echo "These packages are missing: ${missing[*]}" >&2
    echo "Install them as root, or with sudo, then run this again:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing ${missing[*]}" >&2
  DEBIAN_FRONTEND=noninteractive apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# The libFuzzer and sanitizer runtimes of the installed clang, which Debian
# ships apart from clang, one package for each version of clang.
clang_runtime_package() {
  local version
  version=$(clang++ -dumpversion)
  echo "libclang-rt-${version%%.*}-dev"
}

# What building olmedit needs: a user's build, as README.md lists it
# (nlohmann-json writes check --json).
BUILD_PACKAGES=(g++ cmake ninja-build pkg-config libncurses-dev nlohmann-json3-dev)
# The atlas (export to html and png): libpng writes the pictures, whose
# glyphs the build reads from the PC's 8x16 console font of console-data.
BUILD_PACKAGES+=(libpng-dev console-data)
# The edit journal's checksums are zlib's CRC-32.
BUILD_PACKAGES+=(zlib1g-dev)
# What the tests need besides: GoogleTest for the unit tests, Google
# Benchmark for bench/ (which the developer presets compile), tmux and Python
# for the end-to-end tests.
TEST_PACKAGES=(libgtest-dev libbenchmark-dev tmux python3)
# The Debian package: CPack asks file which files are programs, dpkg-shlibdeps
# (in dpkg-dev) finds their dependencies, man (man-db) renders the manual page,
# lintian checks the package against Debian's policy.
TEST_PACKAGES+=(file dpkg-dev man-db lintian)
# The package depends on sensible-utils (sensible-editor, for Z), which its
# check finds installed.
TEST_PACKAGES+=(sensible-utils)
# A world kept in git: real git runs olmedit's diff and merge drivers.
TEST_PACKAGES+=(git)
# The terminal front end's tests: terminfo entries of rxvt-unicode, kitty,
# xterm-direct and the like (ncurses-term), counting writes (strace), and
# the sources of an ISO-8859-1 locale for localedef (locales).
TEST_PACKAGES+=(ncurses-term strace locales)
# A real xterm under an X server of its own, typed into with X key events and
# looked at in screenshots (xwd, in x11-apps); xfonts-base has its font.
TEST_PACKAGES+=(xvfb xterm xfonts-base xdotool x11-apps)
# GNU screen, run inside that xterm as tmux is.
TEST_PACKAGES+=(screen)
# The README's pictures (tools/screenshots) draw their glyphs with GNU Unifont.
TEST_PACKAGES+=(unifont)
# objdump, with which a test reads the libraries' writable data.
TEST_PACKAGES+=(binutils)
# The exported web site is checked in a real browser, headless.
TEST_PACKAGES+=(chromium)
# The fuzzers are built with clang; its runtimes come after it, from
# clang_runtime_package once clang is there.
TEST_PACKAGES+=(clang)
