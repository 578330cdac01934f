#!/usr/bin/env bash
# Installs the Debian packages Tavrel needs when they are missing, then configures and builds
# the given CMake presets. Sourced by the demo and test commands.
set -euo pipefail

# xvfb, xdotool and python3: the end-to-end test runs the program on a virtual X server;
# dpkg-dev, file, desktop-file-utils, appstream and groff-base: the install and package check;
# clang-format and clang-tidy: the style check; libola-dev and ola: the OLA source and its tests.
TAVREL_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-translations-l10n
                 libgtest-dev libgmock-dev libbenchmark-dev fonts-dejavu-core zlib1g-dev libzstd-dev
                 clang libclang-rt-14-dev clang-format clang-tidy xvfb xdotool python3
                 dpkg-dev file desktop-file-utils appstream groff-base
                 libola-dev ola)

tavrel_install_packages() {
    local missing=()
    for package in "${TAVREL_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "tavrel: missing Debian packages: ${missing[*]}" >&2
        echo "tavrel: install them with: sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    echo "tavrel: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

tavrel_jobs() {
    # TAVREL_JOBS caps the jobs where several builds share one machine.
    if [ -n "${TAVREL_JOBS:-}" ]; then echo "$TAVREL_JOBS"; return; fi
    local cores
    cores=$(nproc 2>/dev/null || echo 2)
    # Qt-heavy units need about 1 GiB each; two cores stay responsive with two jobs.
    echo $(( cores > 8 ? 8 : cores ))
}

# tavrel_build PRESET... [-- TARGET...]: configures and builds the presets (all targets, or
# only the given ones).
tavrel_build() {
    local presets=() targets=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do presets+=("$1"); shift; done
    [ $# -gt 0 ] && shift && targets=("$@")
    local preset
    for preset in "${presets[@]}"; do
        cmake --preset "$preset" >/dev/null
        if [ ${#targets[@]} -gt 0 ]; then
            cmake --build --preset "$preset" -j "$(tavrel_jobs)" --target "${targets[@]}"
        else
            cmake --build --preset "$preset" -j "$(tavrel_jobs)"
        fi
    done
}
