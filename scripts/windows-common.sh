# shellcheck shell=bash
# Sourced by scripts/test-windows and bench/text-compare (bash, from the
# source folder): the Wine prefix under <build>/windows, the cross build of
# cmake/windows and the legacy stand-in's door of the Linux build, which the
# Windows programs dial. Each function returns non-zero on failure and leaves
# the message to its caller.

# Wine's environment for a prefix in $1 (<build>/windows); a new prefix is
# set up in the background, its pid in wine_boot (empty when there was
# nothing to do), its log in $1/wineboot.log.
wine_setup() {
    command -v wine >/dev/null || return 1
    export WINEPREFIX="$PWD/$1/wineprefix" WINEDEBUG=-all WINEARCH=win64
    # No display and no Mono or Gecko: nothing here needs them.
    export WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
    unset WAYLAND_DISPLAY
    # shellcheck disable=SC2034 # read by the caller
    wine_boot=""
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        timeout 300 wineboot -i >"$1/wineboot.log" 2>&1 &
        # shellcheck disable=SC2034 # read by the caller
        wine_boot=$!
    fi
}

# Configures cmake/windows into $1 and builds the targets that follow (all
# when none).
cross_build() {
    local out=$1
    shift
    cmake -S cmake/windows -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" >/dev/null || return 1
    if [ $# -gt 0 ]; then
        cmake --build "$out" --target "$@"
    else
        cmake --build "$out"
    fi
}

# Builds and starts the Linux build's door ($1: the build folder, $2: its
# log, beside which goes the build's as <name>-build.log; the rest:
# legacy_door's arguments) and exports its port in
# VELMORA_LEGACY_DOOR_PORT, which Wine hands to the Windows programs. It
# serves until its input closes; stop_door stops it.
door_pid=""
start_door() {
    local build=$1 log=$2
    shift 2
    cmake --build "$build" --target legacy_door >"${log%.log}-build.log" 2>&1 || return 1
    coproc door { exec "$build/tests/legacy_door" "$@" 2>"$log"; }
    # shellcheck disable=SC2154 # door_PID is set by coproc
    door_pid=$door_PID
    local port=""
    read -r -t 30 port <&"${door[0]}" || true
    [[ $port =~ ^[0-9]+$ ]] || return 1
    export VELMORA_LEGACY_DOOR_PORT=$port
}

stop_door() {
    if [ -n "$door_pid" ]; then
        kill "$door_pid" 2>/dev/null || true
        wait "$door_pid" 2>/dev/null || true
        door_pid=""
    fi
}
