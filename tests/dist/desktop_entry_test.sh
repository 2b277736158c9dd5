#!/usr/bin/env bash
# The desktop entry, MIME type and icon install into a staging folder, the entry validates, and
# the system's MIME database built from the staged file maps "*.tgf" to our type, which the entry
# opens. Usage: desktop_entry_test.sh BUILD_DIR
set -euo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage" --component desktop >/dev/null
entry="$stage/share/applications/tilegrove.desktop"
desktop-file-validate "$entry"
grep -qx 'Exec=tilegrove %F' "$entry"
grep -qx 'MimeType=application/x-tilegrove;' "$entry"
# (it notes on stderr that the staging folder is outside XDG_DATA_DIRS)
update-mime-database "$stage/share/mime" 2>/dev/null
grep -qx 'application/x-tilegrove:\*\.tgf' <(cut -d: -f2- "$stage/share/mime/globs2") \
  || { echo "*.tgf is not in the MIME globs:" >&2; cat "$stage/share/mime/globs2" >&2; exit 1; }
# ImageMagick reads the icon as a square PNG.
[ "$(identify -format '%m %w %h' "$stage/share/icons/hicolor/512x512/apps/tilegrove.png")" = "PNG 512 512" ]
echo "desktop entry installs and validates"
