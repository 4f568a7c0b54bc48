# shellcheck shell=bash
# SPDX-License-Identifier: MIT
# Debian package installs for the scripts of this checkout. Source it:
#
#   . "$repo/scripts/lib/packages.sh"
#   install_packages g++ cmake libjsoncpp-dev
#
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
