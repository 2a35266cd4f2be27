#!/bin/sh
# Builds the Debian package and checks what it holds and what it asks for:
# exactly the runtime packages the program needs, Qt's translations as a
# recommendation, everything under /usr.
# Usage: deb_test.sh BUILD_DIR CPACK
set -eu
build=$1
cpack=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work" >/dev/null
deb=$(ls "$work"/quorvale_1.0_*.deb) || fail "no quorvale_1.0_*.deb"

[ "$(dpkg-deb -f "$deb" Package)" = quorvale ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = 1.0 ] || fail "version"
# The names alone, without version constraints, sorted.
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/(.*)//; s/ //g' | sort)
# Neither ICU nor libphonenumber: the recogniser has tables of its own.
expected=$(printf '%s\n' fonts-noto-cjk libc6 libgcc-s1 libpq5 libqt6core6 libqt6gui6 libqt6widgets6 \
           libsqlite3-0 libstdc++6 | sort)
[ "$depends" = "$expected" ] || fail "depends on: $(echo $depends)"
recommends=$(dpkg-deb -f "$deb" Recommends)
[ "$recommends" = qt6-translations-l10n ] || fail "recommends: $recommends"

dpkg-deb -c "$deb" | awk '{print $6}' > "$work/contents"
for f in ./usr/bin/quorvale ./usr/bin/quorvale-launch ./usr/bin/quorvale-server-load \
         ./usr/bin/quorvale-find \
         ./usr/lib/quorvale/libquorvale-postgresql.so \
         ./usr/libexec/quorvale/mergecodedb \
         ./usr/share/quorvale/winsys.dll \
         ./usr/share/applications/org.quorvale.quorvale.desktop \
         ./usr/share/metainfo/org.quorvale.quorvale.metainfo.xml \
         ./usr/share/icons/hicolor/scalable/apps/org.quorvale.quorvale.svg \
         ./usr/share/icons/hicolor/48x48/apps/org.quorvale.quorvale.png \
         ./usr/share/doc/quorvale/copyright; do
    grep -qx "$f" "$work/contents" || fail "the package lacks $f"
done
if grep -v '^\./usr/' "$work/contents" | grep -qvx './'; then
    fail "files outside /usr: $(grep -v '^\./usr/' "$work/contents" | tr '\n' ' ')"
fi
echo "deb test passed"
