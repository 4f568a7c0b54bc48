# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# The Debian packages that the scripts of this checkout need, in one list of
# named sets, and their installation. Source it:
#
#   . "$repo/scripts/lib/packages.sh"
#   install_package_sets build tests
#
# install_package_sets SET...
#     Installs the packages of each set named (see package_sets below).
# packages_of SET...
#     Prints the packages of each set named, one a line; fails for a name
#     that is no set.
# install_packages PKG...
#     Installs the packages that are not installed yet with apt-get
#     (apt-get update first), as root or through sudo. Does nothing when all
#     are present. Another apt or dpkg may hold the package manager's locks
#     (a second checkout, an unattended upgrade): apt waits for them, and a
#     run that still meets a held lock is retried after a pause.
# package_installed PKG
#     True when PKG is installed.
#
# VELK_APT_LOCK_WAIT (seconds, default 900) bounds the wait for the locks.

# The one list. A script names the sets of the work it does; a package that
# several sets need is listed in each, and installed once.
packages_of() {
    local set
    for set in "$@"; do
        case $set in
        # The library, the command and its manual; libutf8proc only on the
        # build host, for the command's width table.
        build) printf '%s\n' g++ cmake make pkg-config libjsoncpp-dev libutf8proc-dev groff-base \
            man-db ;;
        # GoogleTest and GoogleMock (headers, and sources for cross builds).
        tests) printf '%s\n' googletest libgtest-dev libgmock-dev ;;
        bench) printf '%s\n' libbenchmark-dev ;;
        clang) printf '%s\n' clang-14 ;;
        # clang and its libFuzzer runtime.
        fuzz) printf '%s\n' clang-14 libclang-rt-14-dev ;;
        abi) printf '%s\n' abigail-tools binutils ;;
        # Building, checking and unpacking the Debian packages; systemd only
        # for systemd-analyze verify and systemctl --root, nothing starts it;
        # deb-systemd-helper to carry out the maintainer scripts' calls on an
        # unpacked root.
        debian) printf '%s\n' dpkg-dev debhelper fakeroot lintian binutils systemd coreutils \
            init-system-helpers ;;
        # The cross compilers, qemu-user and what the device prefix uses; the
        # host's g++ and libutf8proc for the width table's generator.
        device) printf '%s\n' cmake make g++-powerpc-linux-gnu qemu-user dpkg-dev file util-linux \
            g++ pkg-config libutf8proc-dev ;;
        # What the demo reads the command's JSON with.
        demo) printf '%s\n' jq ;;
        # The checks of CI before the builds.
        lint) printf '%s\n' clang-format shellcheck ;;
        *)
            echo "packages.sh: no package set named $set" >&2
            return 1
            ;;
        esac
    done
}

install_package_sets() {
    local list packages=()
    list=$(packages_of "$@") || return 1
    mapfile -t packages <<<"$list"
    install_packages "${packages[@]}"
}

package_installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

# Runs apt-get with the arguments given, as root, waiting for a lock that
# another apt or dpkg holds instead of failing at once: each run waits up to
# a minute for it, and a run that gave up is started again while the
# VELK_APT_LOCK_WAIT budget lasts.
_velk_apt_get() {
    local wait=${VELK_APT_LOCK_WAIT:-900}
    local attempt_wait=$((wait / 3 < 60 ? wait / 3 : 60))
    local sudo=() started=$SECONDS log status
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    log=$(mktemp)
    while :; do
        if (
            set -o pipefail
            "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
                apt-get -o DPkg::Lock::Timeout="$attempt_wait" "$@" 2>&1 | tee "$log"
        ); then
            status=0
        else
            status=$?
        fi
        if [ "$status" -ne 0 ] && grep -qE "Could not get lock|Unable to (acquire|lock)" "$log" &&
            [ $((SECONDS - started)) -lt "$wait" ]; then
            echo "==> the package manager is busy; trying again in 10 s"
            sleep 10
            continue
        fi
        rm -f "$log"
        return "$status"
    done
}

install_packages() {
    local missing=() package
    for package in "$@"; do
        package_installed "$package" || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "==> installing: ${missing[*]}"
    _velk_apt_get update
    _velk_apt_get install -y --no-install-recommends "${missing[@]}"
}
