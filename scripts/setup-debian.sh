#!/bin/sh
# Installs what building tessaline and running its tests need on Debian 12
# (or a Debian-based system of the same age): CMake, a C++20 compiler,
# GoogleTest, and libvips for tessaline-convert.  Installs only what is
# missing, with apt-get as root or through sudo.
set -eu

packages="cmake g++ make pkg-config libgtest-dev libvips-dev groff-base"
missing=""
for package in $packages; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing="$missing $package"
done
[ -z "$missing" ] && exit 0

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
