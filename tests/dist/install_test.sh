#!/bin/sh
# Installs into a staged tree and checks what a desktop user gets: the files,
# a menu entry and AppStream data that their validators accept, and a launcher
# that starts the program in the user's data folder with a copy of the default
# database, made once and never replaced.
# Usage: install_test.sh BUILD_DIR CMAKE
set -eu
build=$1
cmake=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/stage
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR=$stage "$cmake" --install "$build" --prefix /usr >/dev/null

id=org.quorvale.quorvale
for f in bin/quorvale bin/quorvale-launch share/quorvale/winsys.dll \
         share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
         share/icons/hicolor/scalable/apps/$id.svg \
         share/doc/quorvale/copyright share/doc/quorvale/changelog.gz; do
    [ -f "$stage/usr/$f" ] || fail "missing $f"
done
for size in 16 22 24 32 48 64 128 256; do
    png=$stage/usr/share/icons/hicolor/${size}x$size/apps/$id.png
    file "$png" | grep -q "PNG image data, $size x $size" || fail "no $size px icon"
done
[ -x "$stage/usr/bin/quorvale-launch" ] || fail "the launcher is not executable"
cmp "$stage/usr/share/quorvale/winsys.dll" "$build/data/winsys.dll" || fail "not the default database"

# desktop-file-validate exits 0 on hints too: it must say nothing at all.
out=$(desktop-file-validate "$stage/usr/share/applications/$id.desktop" 2>&1) || fail "$out"
[ -z "$out" ] || fail "desktop-file-validate: $out"
grep -qx 'Name=Quorvale' "$stage/usr/share/applications/$id.desktop" || fail "menu entry name"
appstreamcli validate --no-net --strict "$stage/usr/share/metainfo/$id.metainfo.xml" >/dev/null \
    || fail "appstreamcli refuses the metainfo"
# Also checks that the metainfo's launchable names the installed menu entry.
appstreamcli validate-tree --no-net --strict "$stage" >/dev/null \
    || fail "the metainfo and the menu entry do not match"

# The program is replaced by a stand-in that records where it was started and with what.
cat > "$stage/usr/bin/quorvale" <<'STANDIN'
#!/bin/sh
pwd > "$RECORD"
echo "$*" >> "$RECORD"
STANDIN
chmod +x "$stage/usr/bin/quorvale"
export RECORD=$work/record

home=$work/home
mkdir "$home"
(cd / && HOME=$home XDG_DATA_HOME= "$stage/usr/bin/quorvale-launch" --from-menu)
folder=$home/.local/share/quorvale
[ "$(sed -n 1p "$RECORD")" = "$folder" ] || fail "started in $(sed -n 1p "$RECORD")"
[ "$(sed -n 2p "$RECORD")" = "--from-menu" ] || fail "arguments not passed on"
cmp "$folder/winsys.dll" "$stage/usr/share/quorvale/winsys.dll" || fail "default database not copied"
[ "$(stat -c %a "$folder")" = 700 ] || fail "the data folder is not private"

# A second start leaves the user's file as it is.
sqlite3 "$folder/winsys.dll" "update abcd set 邮政编码 = '999999' where rowid = 1"
cp "$folder/winsys.dll" "$work/edited"
HOME=$home "$stage/usr/bin/quorvale-launch"
cmp "$folder/winsys.dll" "$work/edited" || fail "the user's database was replaced"

# XDG_DATA_HOME wins over HOME.
(cd "$work" && HOME=$home XDG_DATA_HOME=$work/xdg "$stage/usr/bin/quorvale-launch")
[ "$(sed -n 1p "$RECORD")" = "$work/xdg/quorvale" ] || fail "started in $(sed -n 1p "$RECORD")"
cmp "$work/xdg/quorvale/winsys.dll" "$stage/usr/share/quorvale/winsys.dll" \
    || fail "not copied into XDG_DATA_HOME"
[ -z "$(find "$work/xdg/quorvale" -name '.winsys.dll.*')" ] || fail "a temporary copy was left behind"
echo "install test passed"
