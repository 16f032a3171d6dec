#!/usr/bin/env bash
# Fetches the pinned VICE xvic core for the emulator tests and unpacks it into
# FOLDER (default: build/vice-core), refusing a tarball whose digest differs.
# Needs node, npm and 7z (Debian p7zip-full).  Does nothing when
# FOLDER already holds the unpacked core.
set -euo pipefail
cd "$(dirname "$0")/../.."
folder=${1:-build/vice-core}
package=@emulatorjs/core-vice_xvic@4.2.3
sha512=7YFTY1Wa4cjNTsZl+oHecq+OAHskVPEHd29MEKbYQ9jruMmcEXlchuLjjjiEbUs0YLsOr8Gbg3RPBf/wxVi+fA==
sha1=60ebb5858eb8e0bbf0a3fd0cebb3c412e7bd8324

if [ -f "$folder/vice_xvic_libretro.js" ] && [ -f "$folder/vice_xvic_libretro.wasm" ]; then
  exit 0
fi
mkdir -p "$folder"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "$package" >/dev/null)
tarball=$(ls "$work"/*.tgz)
digest() { node -e 'const h = require("crypto").createHash(process.argv[1]);
  h.update(require("fs").readFileSync(process.argv[2])); console.log(h.digest(process.argv[3]))' "$@"; }
actual512=$(digest sha512 "$tarball" base64)
actual1=$(digest sha1 "$tarball" hex)
if [ "$actual512" != "$sha512" ] || [ "$actual1" != "$sha1" ]; then
  echo "fetch_core.sh: $package has digest sha512-$actual512 (sha1 $actual1), refused" >&2
  exit 1
fi
tar -xzf "$tarball" -C "$work"
data=$(find "$work/package" -name 'vice_xvic-wasm.data' | head -n 1)
[ -n "$data" ] || { echo "fetch_core.sh: no vice_xvic-wasm.data in $package" >&2; exit 1; }
7z x -y -o"$work/unpacked" "$data" >/dev/null
for file in vice_xvic_libretro.js vice_xvic_libretro.wasm; do
  found=$(find "$work/unpacked" -name "$file" | head -n 1)
  [ -n "$found" ] || { echo "fetch_core.sh: no $file in $package" >&2; exit 1; }
  cp "$found" "$folder/$file.part" && mv "$folder/$file.part" "$folder/$file"
done
