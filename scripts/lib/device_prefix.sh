# shellcheck shell=bash
# Libraries built for the device (Linux on 32-bit big-endian PowerPC) from
# Debian's source packages, in one prefix that every device build of this
# checkout shares. Source it after packages.sh:
#
#   . "$repo/scripts/lib/packages.sh"
#   . "$repo/scripts/lib/device_prefix.sh"
#   device_prefix_prepare
#   source_dir=$(device_source_package libjsoncpp)
#   device_build_cmake_dependency jsoncpp "$source_dir" -DBUILD_SHARED_LIBS=ON
#   cmake -S "$repo" -B build/x -DCMAKE_TOOLCHAIN_FILE="$VELK_DEVICE_TOOLCHAIN" \
#         -DVELK_DEVICE_PREFIX="$VELK_DEVICE_PREFIX" ...
#
# Variables (set when sourced; a value set before is kept):
#   VELK_DEVICE_TOOLCHAIN  the CMake toolchain file of the device,
#                          cmake/toolchains/powerpc-linux-gnu.cmake
#   VELK_DEVICE_PREFIX     where the dependencies are installed (lib/,
#                          include/, lib/cmake/, lib/pkgconfig/):
#                          build/device/prefix
#   VELK_DEVICE_DEPS       their unpacked sources and build trees:
#                          build/device/deps
#   VELK_JOBS              parallel build jobs (default: every core)
#
# Functions:
#   device_prefix_prepare
#       Installs the cross compilers, qemu-user and the tools the other
#       functions use, and creates the prefix.
#   device_source_package SOURCE_PACKAGE
#       Prints the folder of the unpacked Debian source package (fetched with
#       apt-get source once, then reused). Adds deb-src entries derived from
#       the machine's apt sources when apt has none.
#   device_build_cmake_dependency NAME SOURCE_DIR [CMAKE_OPTION...]
#       Configures, builds and installs the CMake project in SOURCE_DIR for
#       the device into the prefix, unless the stamp $VELK_DEVICE_PREFIX/.built-NAME
#       says that was done already from the same folder with the same options.
#   device_check_binary FILE
#       Prints what `file` says of FILE; fails unless it is a 32-bit
#       big-endian PowerPC ELF binary.
#
# Fetches and builds take a lock on the prefix, so two scripts that share it
# never build into it at once.

_velk_device_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
VELK_DEVICE_TOOLCHAIN=${VELK_DEVICE_TOOLCHAIN:-$_velk_device_repo/cmake/toolchains/powerpc-linux-gnu.cmake}
VELK_DEVICE_PREFIX=${VELK_DEVICE_PREFIX:-$_velk_device_repo/build/device/prefix}
VELK_DEVICE_DEPS=${VELK_DEVICE_DEPS:-$_velk_device_repo/build/device/deps}

_velk_apt_lists=/etc/apt/sources.list.d

device_prefix_prepare() {
    install_package_sets device
    mkdir -p "$VELK_DEVICE_PREFIX" "$VELK_DEVICE_DEPS"
}

# Runs the command given while holding the prefix's lock.
_velk_device_locked() {
    mkdir -p "$VELK_DEVICE_DEPS"
    (
        flock 9
        "$@"
    ) 9>"$VELK_DEVICE_DEPS/.lock"
}

_velk_has_source_package() {
    apt-cache showsrc "$1" 2>/dev/null | grep -qx "Package: $1"
}

_velk_has_source_entries() {
    grep -qsE '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' /etc/apt/sources.list \
        "$_velk_apt_lists"/*.list "$_velk_apt_lists"/*.sources
}

_velk_write_apt_file() {
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    [ -n "${2//[[:space:]]/}" ] || return 0
    printf '%s' "$2" | "${sudo[@]}" tee "$1" >/dev/null
}

# Source entries for every binary entry the machine already has, so apt can
# fetch source packages from the same archives.
_velk_add_source_entries() {
    local file stanzas="" lines=""
    echo "==> device: adding deb-src entries derived from the machine's apt sources" >&2
    for file in "$_velk_apt_lists"/*.sources; do
        [ -f "$file" ] || continue
        stanzas+=$(sed -E 's/^Types:.*/Types: deb-src/' "$file")$'\n\n'
    done
    for file in /etc/apt/sources.list "$_velk_apt_lists"/*.list; do
        [ -f "$file" ] || continue
        lines+=$(sed -nE 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' "$file")$'\n'
    done
    _velk_write_apt_file "$_velk_apt_lists/velk-deb-src.sources" "$stanzas"
    _velk_write_apt_file "$_velk_apt_lists/velk-deb-src.list" "$lines"
}

_velk_ensure_source_package() {
    _velk_has_source_package "$1" && return 0
    _velk_has_source_entries || _velk_add_source_entries
    _velk_apt_get update >&2
    _velk_has_source_package "$1" || {
        echo "apt knows no source package $1" >&2
        return 1
    }
}

# The one folder below `dir` that holds a CMakeLists.txt at its top.
_velk_unpacked_source() {
    local dir
    for dir in "$1"/*/; do
        [ -f "$dir/CMakeLists.txt" ] && { echo "${dir%/}"; return 0; }
    done
    return 1
}

_velk_fetch_source_package() {
    local package=$1 dir="$VELK_DEVICE_DEPS/src/$1"
    _velk_unpacked_source "$dir" >/dev/null && return 0
    _velk_ensure_source_package "$package"
    echo "==> device: fetching the source package $package" >&2
    rm -rf "$dir"
    mkdir -p "$dir"
    (cd "$dir" && apt-get source "$package") >&2
}

device_source_package() {
    _velk_device_locked _velk_fetch_source_package "$1"
    _velk_unpacked_source "$VELK_DEVICE_DEPS/src/$1" || {
        echo "the source package $1 holds no CMake project" >&2
        return 1
    }
}

# 64-bit file offsets and times as in the project's own build: GoogleTest's
# inline helpers take a struct stat, so both sides must agree on its layout.
_velk_build_cmake_dependency() {
    local name=$1 source=$2
    shift 2
    local build="$VELK_DEVICE_DEPS/build-$name" stamp="$VELK_DEVICE_PREFIX/.built-$name"
    local flags="-D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64"
    local options=(-DCMAKE_TOOLCHAIN_FILE="$VELK_DEVICE_TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release
                   -DCMAKE_INSTALL_PREFIX="$VELK_DEVICE_PREFIX" -DCMAKE_INSTALL_LIBDIR=lib
                   -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" "$@")
    [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$source ${options[*]}" ] && return 0
    echo "==> device: building $name for the target"
    rm -rf "$build" "$stamp"
    cmake -S "$source" -B "$build" "${options[@]}"
    cmake --build "$build" -j "${VELK_JOBS:-$(nproc)}"
    cmake --install "$build"
    echo "$source ${options[*]}" >"$stamp"
}

device_build_cmake_dependency() {
    _velk_device_locked _velk_build_cmake_dependency "$@"
}

device_check_binary() {
    local description
    description=$(file -L "$1")
    echo "$description"
    case $description in
    *"ELF 32-bit MSB"*PowerPC*) ;;
    *)
        echo "not a binary for the device: $1" >&2
        return 1
        ;;
    esac
}
