#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks it as a desktop would:
# the programs run from there with their libraries and help book, the
# desktop entry is valid, and a project file is recognised by its type.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/orvpro bin/kelpra lib/orvpro/libzor32.so lib/orvpro/libwnhblx32.so \
         share/orvpro/help/orvpro.hhp share/orvpro/help/contents.html \
         share/applications/orvpro.desktop share/icons/hicolor/scalable/apps/orvpro.svg \
         share/mime/packages/orvpro.xml; do
  [ -e "$prefix/$f" ] || { echo "missing after install: $f"; exit 1; }
done
# The installed program finds its libraries without the build tree.
# (ldd's output is taken whole: grep -q leaving early would break the pipe.)
libs=$(ldd "$prefix/bin/orvpro")
if grep -q "not found" <<<"$libs"; then
  echo "$libs"; exit 1
fi
grep -q "$prefix/bin/../lib/orvpro/libzor32.so" <<<"$libs" || { echo "$libs"; exit 1; }
out=$("$prefix/bin/kelpra" 2>&1 || true)   # no arguments: banner, usage, exit code 1
grep -q "kelpra - make bootable CD image" <<<"$out" || { echo "kelpra does not run: $out"; exit 1; }

if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/share/applications/orvpro.desktop"
fi
grep -qx "MimeType=application/x-orvpro-project;" "$prefix/share/applications/orvpro.desktop"
grep -qx "Exec=orvpro %f" "$prefix/share/applications/orvpro.desktop"

# A project file, by name and by its first bytes, is the project type.
xmllint --noout "$prefix/share/mime/packages/orvpro.xml"
update-mime-database "$prefix/share/mime" >/dev/null
printf 'VROi2RP\0' > "$prefix/songs.orv"
printf 'VROi2RP\0' > "$prefix/songs"
for f in songs.orv songs; do
  type=$(XDG_DATA_HOME="$prefix/share" XDG_DATA_DIRS="$prefix/share" \
         gio info -a standard::content-type "$prefix/$f" | sed -n 's/.*standard::content-type: //p')
  [ "$type" = "application/x-orvpro-project" ] || { echo "$f is '$type'"; exit 1; }
done
echo "install: ok"
