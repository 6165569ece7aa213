# shellcheck shell=bash
# Sourced by scripts/test-windows, scripts/package-windows and the benchmarks
# that run the Windows build (bash, from the source folder): the Windows kit,
# the Wine prefix under <build>/windows, the cross build of the project into
# <build>/windows and the legacy stand-in's door of the Linux build, which the
# Windows programs dial. Each function returns non-zero on failure and leaves
# the message to its caller.

# The mingw runtime DLLs that the program and Qt link (libstdc++, libgcc,
# winpthreads), as Debian's posix cross compiler ships them.
mingw_runtime_dirs() {
    local cxx=x86_64-w64-mingw32-g++-posix
    dirname "$($cxx -print-file-name=libstdc++-6.dll)"
    dirname "$($cxx -print-file-name=libwinpthread-1.dll)"
}

# Sets windows_kit to the kit's folder, building what is missing
# (scripts/windows-kit; its stage lines go to standard error).
kit_setup() {
    windows_kit=$(scripts/windows-kit | tail -1)
    [ -f "$windows_kit/.built" ]
}

# Wine's environment for a prefix in $1 (<build>/windows); a new prefix is
# set up in the background, its pid in wine_boot (empty when there was
# nothing to do), its log in $1/wineboot.log. The programs find the kit's
# DLLs and mingw's runtime through WINEPATH, as a store PC finds them beside
# the program.
wine_setup() {
    command -v wine >/dev/null || return 1
    export WINEPREFIX="$PWD/$1/wineprefix" WINEDEBUG=-all WINEARCH=win64
    # No display and no Mono or Gecko: nothing here needs them.
    export WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
    unset WAYLAND_DISPLAY
    local dirs=("$windows_kit/bin") d
    while read -r d; do dirs+=("$d"); done < <(mingw_runtime_dirs)
    WINEPATH=$(printf 'Z:%s;' "${dirs[@]}")
    export WINEPATH=${WINEPATH%;}
    # shellcheck disable=SC2034 # read by the caller
    wine_boot=""
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        mkdir -p "$1"
        timeout 300 wineboot -i >"$1/wineboot.log" 2>&1 &
        # shellcheck disable=SC2034 # read by the caller
        wine_boot=$!
    fi
}

# The host's fonts in the prefix's Fonts folder (as links), where a store PC
# has its own and where the window tests read them (tests/ui/ui_testmain.cpp):
# WenQuanYi Micro Hei is the Chinese font, as Microsoft YaHei is there, and
# Noto Color Emoji the colour marks, as Segoe UI Emoji. After the prefix is
# set up; run again, it links what was added since.
wine_fonts() {
    local fonts="$WINEPREFIX/drive_c/windows/Fonts" font
    mkdir -p "$fonts" || return 1
    while read -r font; do
        ln -sf "$font" "$fonts/" || return 1
    done < <(find /usr/share/fonts -type f \( -name '*.ttf' -o -name '*.ttc' -o -name '*.otf' \))
}

# Configures the project for Windows against the kit into $1 and builds the
# targets that follow (all when none).
cross_build() {
    local out=$1
    shift
    # A folder configured from another source (the earlier Windows project
    # of cmake/windows) is configured afresh; the Wine prefix stays.
    if [ -f "$out/CMakeCache.txt" ] &&
        ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$PWD" "$out/CMakeCache.txt"; then
        rm -rf "$out/CMakeCache.txt" "$out/CMakeFiles"
    fi
    # Optimised as the Linux build, without debug information: the package
    # is stripped anyway, and without it each file compiles in a tenth to a
    # third less time and the build folder takes 2.2 GB instead of 5.4.
    cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
        -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
        -DVELMORA_WINDOWS_KIT="$windows_kit" >/dev/null || return 1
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
