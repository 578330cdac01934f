#!/usr/bin/env bash
# Installs the Debian packages Tavrel needs when they are missing, then configures and builds
# the given CMake presets. Sourced by the demo and test commands.
set -euo pipefail

# What building and running Tavrel needs (scripts/demo): the compiler, CMake, Ninja, Qt and its
# French translations, zlib, zstd and pkg-config; and for the README's package step, gzip (the
# manual page), dpkg-dev and file (cpack's dependency list); libola-dev: the OLA source.
TAVREL_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-translations-l10n
                 zlib1g-dev libzstd-dev gzip dpkg-dev file libola-dev)
# What the tests need besides (scripts/test): GoogleTest and Google Benchmark; the fonts of the
# screenshots; clang and its fuzzer runtime; xvfb, xdotool and python3: the end-to-end test runs
# the program on a virtual X server; desktop-file-utils, appstream and groff-base: the install
# and package check, lintian the package's own; clang-format and clang-tidy: the style check; ola:
# the peer's recorder checks the show files, and olad serves the OLA source's tests; iproute2:
# their private network; dbus-daemon: a session bus for the desktop notification's test.
TAVREL_TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev fonts-dejavu-core
                      clang libclang-rt-14-dev clang-format clang-tidy xvfb xdotool python3
                      desktop-file-utils appstream groff-base lintian ola iproute2 dbus-daemon)

# tavrel_install_packages [--tests]: the packages to build and run, and with --tests those of
# the tests too.
tavrel_install_packages() {
    local wanted=("${TAVREL_PACKAGES[@]}")
    [ "${1:-}" = "--tests" ] && wanted+=("${TAVREL_TEST_PACKAGES[@]}")
    local missing=()
    for package in "${wanted[@]}"; do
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
