#!/bin/sh
# `make install`: dist/install.sh BUILD_DIR PREFIX LIST, with DESTDIR and SUDO from the
# environment. Installs the build under $DESTDIR$PREFIX, through $SUDO only when that is not
# writable, and adds to LIST every file it wrote and every folder it created, which
# dist/uninstall.sh removes again. The folders are those of a trial install into a scratch
# folder that did not exist before.
set -eu
build=$1 prefix=$2 list=$3
dest=${DESTDIR:-}

trial=$(mktemp -d)
trap 'rm -rf "$trial"' EXIT
DESTDIR=$trial cmake --install "$build" --prefix "$prefix" > /dev/null
new_folders=$(cd "$trial" && find . -mindepth 1 -type d | sed 's|^\.||' |
    while read -r folder; do [ -e "$dest$folder" ] || echo "$dest$folder/"; done)

existing=$dest$prefix
while [ ! -e "$existing" ]; do existing=$(dirname "$existing"); done
as=
[ -w "$existing" ] || as=${SUDO:-}
$as env DESTDIR="$dest" cmake --install "$build" --prefix "$prefix"

{
    awk -v dest="$dest" '{ print dest $0 }' "$build/install_manifest.txt"
    [ -z "$new_folders" ] || echo "$new_folders"
    [ ! -f "$list" ] || cat "$list"
} | sort -u > "$list.new"
mv "$list.new" "$list"
