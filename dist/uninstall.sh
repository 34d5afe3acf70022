#!/bin/sh
# `make uninstall`: dist/uninstall.sh LIST, with SUDO from the environment. Removes what
# dist/install.sh listed in LIST: the files, then the folders it created, deepest first, as
# far as they are empty. Runs through $SUDO when a file's folder is not writable.
set -eu
list=$1
if [ ! -f "$list" ]; then
    echo "make uninstall: nothing installed from this build ($list not found)"
    exit 0
fi

as=
while read -r path; do
    [ -w "$(dirname "$path")" ] || as=${SUDO:-}
done < "$list"

grep -v '/$' "$list" | while read -r file; do
    if [ -e "$file" ] || [ -L "$file" ]; then
        echo "Removing $file"
        $as rm -f "$file"
    fi
done
grep '/$' "$list" | sort -r | while read -r folder; do
    [ ! -d "$folder" ] || $as rmdir --ignore-fail-on-non-empty "$folder"
done
rm -f "$list"
