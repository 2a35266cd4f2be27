#!/bin/sh
# Installs into a staged tree and checks what a desktop user gets: the files,
# a menu entry and AppStream data that their validators accept, and a launcher
# that starts the program in the user's data folder with a copy of the default
# database, made once and never replaced, and that brings a newer default's
# data into that copy at the next start, keeping the user's own changes.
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
for f in bin/quorvale bin/quorvale-launch bin/quorvale-server-load libexec/quorvale/mergecodedb \
         bin/quorvale-find lib/quorvale/libquorvale-postgresql.so \
         share/quorvale/winsys.dll \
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
[ -x "$stage/usr/libexec/quorvale/mergecodedb" ] || fail "the merge program is not executable"
[ -x "$stage/usr/bin/quorvale-server-load" ] || fail "the server loader is not executable"
# Without a FILE the loader takes the installed default, found from its own
# place: with no server to reach, what it says is about the server.
said=$("$stage/usr/bin/quorvale-server-load" "postgresql:///quorvale?host=$work/nowhere" 2>&1) \
    && fail "the loader loaded without a server"
echo "$said" | grep -q '无法连接数据库服务器' || fail "the loader: $said"
cmp "$stage/usr/share/quorvale/winsys.dll" "$build/data/winsys.dll" || fail "not the default database"
# quorvale-find, with no copy of the user's, reads the installed default, found
# from its own place, and places a mobile number by its own table of blocks.
found=$(HOME=$work/nobody XDG_DATA_HOME= "$stage/usr/bin/quorvale-find" 13812345678 2> "$work/said") \
    || fail "quorvale-find: $(cat "$work/said")"
grep -q '安装的默认数据库' "$work/said" || fail "quorvale-find read: $(cat "$work/said")"
echo "$found" | grep -q '^1,13812345678,手机,江苏,江苏省,连云港市,' || fail "quorvale-find answered: $found"

# The program does not load the server's client library at every start: the
# server's engine is a plugin, which the installed programs find from their
# own place when the settings name a server, and whose absence they explain.
ldd "$stage/usr/bin/quorvale" | grep -q 'libpq' && fail "the program links libpq"
# Neither links ICU or libphonenumber of its own (Qt Core may bring ICU along).
for program in quorvale quorvale-find; do
    readelf -d "$stage/usr/bin/$program" | grep NEEDED \
        | grep -Eq 'libicu|libphonenumber|libgeocoding' && fail "$program links ICU or libphonenumber"
done
mkdir -p "$work/config/quorvale"
printf '[database]\nconnection=postgresql:///quorvale?host=%s/nowhere\n' "$work" \
    > "$work/config/quorvale/quorvale.conf"
XDG_CONFIG_HOME=$work/config "$stage/usr/bin/quorvale-find" 13812345678 > /dev/null 2> "$work/said" \
    && fail "quorvale-find answered without its server"
grep -q '无法连接数据库服务器' "$work/said" || fail "quorvale-find on a server: $(cat "$work/said")"
mv "$stage/usr/lib/quorvale/libquorvale-postgresql.so" "$work/plugin.so"
XDG_CONFIG_HOME=$work/config "$stage/usr/bin/quorvale-find" 13812345678 > /dev/null 2> "$work/said" \
    && fail "quorvale-find answered without the server plugin"
grep -q '无法载入连接数据库服务器所需的模块' "$work/said" \
    || fail "quorvale-find without the plugin: $(cat "$work/said")"
mv "$work/plugin.so" "$stage/usr/lib/quorvale/libquorvale-postgresql.so"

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
cmp "$folder/winsys.dll.base" "$stage/usr/share/quorvale/winsys.dll" || fail "no base kept"
[ "$(stat -c %a "$folder/winsys.dll.base")" = 444 ] || fail "the base is not read-only"

# A second start leaves the user's file as it is, and says nothing.
sqlite3 "$folder/winsys.dll" "update abcd set 邮政编码 = '999999' where rowid = 1"
cp "$folder/winsys.dll" "$work/edited"
HOME=$home "$stage/usr/bin/quorvale-launch" 2> "$work/said"
cmp "$folder/winsys.dll" "$work/edited" || fail "the user's database was replaced"
[ ! -s "$work/said" ] || fail "the launcher said: $(cat "$work/said")"

# The user's edits, besides rowid 1: a changed row, a deleted one, an added one.
sqlite3 "$folder/winsys.dll" "update abcd set 电话区号 = '0000' where rowid = 3;
    delete from abcd where rowid = 4;
    insert into abcd (地区名称, 省市名, 邮政编码) values ('我的店', '浙江', '310000')"
cp "$folder/winsys.dll" "$work/edited"

# A package with a newer edition of the default: rows changed, removed, added.
default=$stage/usr/share/quorvale/winsys.dll
edition=$(sqlite3 "$default" "pragma user_version")
[ "$edition" -gt 20250000 ] || fail "the default has no edition: $edition"
cp "$default" "$work/new.dll"
chmod 644 "$work/new.dll"
sqlite3 "$work/new.dll" "update abcd set 邮政编码 = '100001' where rowid = 2;
    update abcd set 电话区号 = '0999' where rowid = 3;
    update abcd set 邮政编码 = '888888' where rowid = 4;
    delete from abcd where rowid in (1, 5);
    insert into abcd values ('新设区', '浙江', '310099', '0571', '杭州市', '330199');
    pragma user_version = $((edition + 1))"
cp "$work/new.dll" "$default"

HOME=$home "$stage/usr/bin/quorvale-launch" 2> "$work/said"
[ "$(sed -n 1p "$RECORD")" = "$folder" ] || fail "not started after the merge"
[ "$(wc -l < "$work/said")" = 1 ] && grep -q '已合并新版数据' "$work/said" \
    || fail "the merge said: $(cat "$work/said")"
q() { sqlite3 "$folder/winsys.dll" "$1"; }
[ "$(q "select 邮政编码 from abcd where rowid = 1")" = 999999 ] \
    || fail "a row the user changed went with the new data"
[ "$(q "select 邮政编码 from abcd where rowid = 2")" = 100001 ] \
    || fail "an unchanged row did not take the new values"
[ "$(q "select 电话区号 from abcd where rowid = 3")" = 0000 ] \
    || fail "a row both changed lost the user's value"
[ "$(q "select count(*) from abcd where rowid in (4, 5)")" = 0 ] \
    || fail "a row the user deleted came back, or a removed row stayed"
[ "$(q "select count(*) from abcd where 地区名称 = '我的店'")" = 1 ] || fail "the user's row is gone"
[ "$(q "select count(*) from abcd where 区划代码 = '330199'")" = 1 ] || fail "the new row is not there once"
[ "$(q "pragma user_version")" = $((edition + 1)) ] || fail "the file does not carry the new edition"
# Every other row is the new default's, in the same order.
columns="地区名称, 省市名, 邮政编码, 电话区号, 所属地区, 区划代码"
q "select $columns from abcd where rowid not in (1, 3) and 地区名称 <> '我的店' order by rowid" \
    > "$work/merged-rows"
sqlite3 "$work/new.dll" "select $columns from abcd where rowid not in (3, 4) order by rowid" \
    > "$work/new-rows"
cmp -s "$work/merged-rows" "$work/new-rows" || fail "the other rows are not the new default's"
[ "$(q "select count(*) from abcd")" = "$(($(wc -l < "$work/new-rows") + 3))" ] || fail "row count"

backup=$folder/winsys.dll.$edition.bak
[ "$(sqlite3 "$backup" .dump)" = "$(sqlite3 "$work/edited" .dump)" ] \
    || fail "the backup is not the file as it was"
[ "$(sqlite3 "$backup" "pragma user_version")" = "$edition" ] || fail "the backup's edition"
cmp "$folder/winsys.dll.base" "$default" || fail "the base is not the new default"
[ "$(stat -c %a "$folder/winsys.dll.base")" = 444 ] || fail "the new base is not read-only"
report=$folder/winsys.dll.merge.txt
for line in '新增 1 行' '更新 1 行' '删除 1 行' '保留你的修改 3 行' "winsys.dll.$edition.bak"; do
    grep -qF "$line" "$report" || fail "the report lacks $line: $(cat "$report")"
done

# A third start changes nothing.
cp "$folder/winsys.dll" "$work/merged"
cp "$report" "$work/report"
HOME=$home "$stage/usr/bin/quorvale-launch" 2> "$work/said"
[ ! -s "$work/said" ] || fail "the third start said: $(cat "$work/said")"
cmp "$folder/winsys.dll" "$work/merged" || fail "the third start changed the file"
cmp "$report" "$work/report" || fail "the third start changed the report"
[ "$(ls "$folder" | sort | tr '\n' ' ')" = "winsys.dll winsys.dll.$edition.bak winsys.dll.base winsys.dll.merge.txt " ] \
    || fail "the data folder holds: $(ls -A "$folder")"

# A copy from before the base was kept is never merged; the program starts on it.
mkdir -p "$work/older/quorvale"
cp "$work/edited" "$work/older/quorvale/winsys.dll"
HOME=$home XDG_DATA_HOME=$work/older "$stage/usr/bin/quorvale-launch" 2> "$work/said"
[ "$(sed -n 1p "$RECORD")" = "$work/older/quorvale" ] || fail "not started on an older copy"
cmp "$work/older/quorvale/winsys.dll" "$work/edited" || fail "a copy without a base was changed"
grep -q 'winsys.dll.base' "$work/said" || fail "no reason given: $(cat "$work/said")"

# XDG_DATA_HOME wins over HOME.
(cd "$work" && HOME=$home XDG_DATA_HOME=$work/xdg "$stage/usr/bin/quorvale-launch")
[ "$(sed -n 1p "$RECORD")" = "$work/xdg/quorvale" ] || fail "started in $(sed -n 1p "$RECORD")"
cmp "$work/xdg/quorvale/winsys.dll" "$stage/usr/share/quorvale/winsys.dll" \
    || fail "not copied into XDG_DATA_HOME"
[ -z "$(find "$work/xdg/quorvale" -name '.winsys.dll.*')" ] || fail "a temporary copy was left behind"
echo "install test passed"
