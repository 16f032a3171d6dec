#!/bin/sh
# Installs what building tessaline and running its tests need on Debian 12
# (or a Debian-based system of the same age): CMake, a C++20 compiler,
# GoogleTest, and libvips and zlib for tessaline-convert.  Installs only what is
# missing, with apt-get as root or through sudo.
#
# With --tests it also readies the tests that need more than the build: node,
# npm and 7z with the pinned VICE core for the emulator tests, and emscripten,
# chromium, the page's build and the pinned puppeteer-core for the browser
# tests.  Without them those tests are reported as skipped.
set -eu
cd "$(dirname "$0")/.."

tests=false
if [ "${1:-}" = "--tests" ]; then
  tests=true
elif [ $# -gt 0 ]; then
  echo "usage: sh scripts/setup-debian.sh [--tests]" >&2
  exit 2
fi

# What is missing is judged by the commands and files the build uses, not by
# package names: node and npm, for instance, may come from another source (a
# nodejs package that carries npm, nvm, a tarball), and asking apt for
# Debian's npm beside such a node conflicts.
missing=""
need() { # need PACKAGE TEST...: PACKAGE is missing when the test fails
  package=$1
  shift
  "$@" >/dev/null 2>&1 || missing="$missing $package"
}
has() { command -v "$1"; }
need cmake has cmake
need g++ has g++
need make has make
need pkg-config has pkg-config
need libgtest-dev test -f /usr/include/gtest/gtest.h
need libvips-dev pkg-config --exists vips-cpp
need zlib1g-dev test -f /usr/include/zlib.h
need groff-base has groff
if $tests; then
  need nodejs has node
  need npm has npm
  need p7zip-full has 7z
  need emscripten has emcc
  need chromium has chromium
fi
if [ -n "$missing" ]; then
  echo "setup-debian: installing$missing" >&2
  if [ "$(id -u)" -eq 0 ]; then
    as_root=""
  elif command -v sudo >/dev/null 2>&1; then
    as_root="sudo"
  else
    echo "setup-debian: run as root, or install sudo, to install:$missing" >&2
    exit 1
  fi
  $as_root apt-get update
  # shellcheck disable=SC2086  # the package list is meant to split
  $as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
fi

if $tests; then
  tests/emulator/fetch_core.sh build/vice-core
  if [ -f CMakePresets.json ] && grep -q '"web"' CMakePresets.json; then
    cmake --workflow --preset web
    (cd tests/browser && npm ci --ignore-scripts --no-audit --no-fund)
  fi
fi
