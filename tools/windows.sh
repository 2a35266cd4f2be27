#!/usr/bin/env bash
# Builds the Windows program on Debian 12, as root: cross-builds Qt, SQLite,
# OpenSSL, libpq and libxlsxwriter from Debian's own source packages (once: they are kept in a cache
# folder keyed by their versions and by how they are built), cross-builds the
# project into build-windows/, and writes the installer and a portable zip
# there. "tools/windows.sh deps" stops after the libraries.
#
#   QUORVALE_WINDOWS_CACHE   where the libraries are kept
#                            (/var/cache/quorvale-windows)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
cache=${QUORVALE_WINDOWS_CACHE:-/var/cache/quorvale-windows}
jobs=$(nproc)
host=x86_64-w64-mingw32

# The source packages, at the versions that Debian 12's binaries have.
qt_version=6.4.2+dfsg-10
sqlite_version=3.40.1-2+deb12u2
pg_version=15.20-0+deb12u1
openssl_version=3.0.22-1~deb12u2
xlsxwriter_version=1.1.4-2

say() { printf '%s windows: %s\n' "$(date +%T)" "$*"; }

# Debian's sources, for the same suites as its binaries, in a file of our own.
add_source_entries() {
    local list=/etc/apt/sources.list.d/quorvale-deb-src.sources
    [ -f /etc/apt/sources.list.d/quorvale-deb-src.sources ] && return
    [ -f /etc/apt/sources.list.d/quorvale-deb-src.list ] && return
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$list"
    else
        list=/etc/apt/sources.list.d/quorvale-deb-src.list
        sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$list"
    fi
    apt-get update -qq -o DPkg::Lock::Timeout=300
}

# Unpacks source package $1 at version $2 into $cache/src and prints its folder.
fetch_source() {
    local name=$1 version=$2 upstream=${2%-*}
    upstream=${upstream#*:}
    local dir=$cache/src/$name-$upstream
    if [ ! -d "$dir" ]; then
        mkdir -p "$cache/src"
        # Once more after an update, for a list of sources that is not yet read.
        (cd "$cache/src" && apt-get source -qq "$name=$version" >/dev/null 2>&1) ||
            (apt-get update -qq -o DPkg::Lock::Timeout=300 &&
                cd "$cache/src" && apt-get source -qq "$name=$version" >/dev/null 2>&1) ||
            { echo "windows: cannot fetch the source of $name $version" >&2; return 1; }
    fi
    echo "$dir"
}

# A library's cache folder: its version and a digest of the function that builds it.
cache_key() {
    local recipe
    recipe=$(declare -f "$1"; cat "$root/cmake/mingw-w64.cmake")
    echo "$cache/$2-$3-$(sha1sum <<<"$recipe" | cut -c1-10)"
}

# Only what the program uses: Core, Gui, Widgets, Test, the Windows platform
# plugin and styles. Debian's tarball lacks wintab and the bundled SQLite.
build_qt() {
    local src=$1 prefix=$2 work=$2.work
    rm -rf "$work" && mkdir -p "$work"
    cmake -S "$src" -B "$work" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DBUILD_WITH_PCH=OFF \
        -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_xml=OFF \
        -DFEATURE_concurrent=OFF -DFEATURE_printsupport=OFF -DFEATURE_opengl=OFF \
        -DFEATURE_dynamicgl=OFF -DFEATURE_tabletevent=OFF -DFEATURE_accessibility=ON \
        -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
        -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
    nice cmake --build "$work" -j "$jobs"
    cmake --install "$work"
    rm -rf "$work"
}

# The amalgamation from Debian's source, as one DLL, with Debian's options.
build_sqlite() {
    local src=$1 prefix=$2 work=$2.work
    rm -rf "$work" && mkdir -p "$work" "$prefix/bin" "$prefix/lib" "$prefix/include"
    (cd "$work" && "$src/configure" >/dev/null && nice make -s sqlite3.c >/dev/null)
    local flags=(-O2 -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_COLUMN_METADATA
                 -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS -DSQLITE_ENABLE_FTS4
                 -DSQLITE_ENABLE_FTS5 -DSQLITE_ENABLE_RTREE -DSQLITE_ENABLE_JSON1
                 -DSQLITE_ENABLE_MATH_FUNCTIONS -DSQLITE_ENABLE_DBSTAT_VTAB
                 -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_ENABLE_UPDATE_DELETE_LIMIT
                 -DSQLITE_LIKE_DOESNT_MATCH_BLOBS -DSQLITE_SECURE_DELETE -DSQLITE_SOUNDEX
                 -DSQLITE_USE_URI=1 -DSQLITE_MAX_SCHEMA_RETRY=25
                 -DSQLITE_MAX_VARIABLE_NUMBER=250000 -DSQLITE_OMIT_LOOKASIDE
                 "-DSQLITE_API=__declspec(dllexport)")
    nice $host-gcc-posix "${flags[@]}" -shared -o "$prefix/bin/sqlite3.dll" "$work/sqlite3.c" \
        -Wl,--out-implib,"$prefix/lib/libsqlite3.dll.a"
    cp "$work/sqlite3.h" "$work/sqlite3ext.h" "$prefix/include/"
    rm -rf "$work"
}

# OpenSSL's two libraries, for libpq's TLS. Its configuration file, engines
# and modules are looked for in folders that only an administrator may write
# to, OpenSSL's own for Windows, never in ones named after this machine's
# paths: any user could make C:\var\cache\... and have every program that
# loads OpenSSL read a file of theirs. Configure takes no Windows path for
# them when it runs here, so make is given them.
build_openssl() {
    local src=$1 prefix=$2 work=$2.work
    local folders=(OPENSSLDIR="C:/Program Files/Common Files/SSL"
                   ENGINESDIR="C:/Program Files/OpenSSL/lib/engines-3"
                   MODULESDIR="C:/Program Files/OpenSSL/lib/ossl-modules")
    rm -rf "$work" && mkdir -p "$work"
    (cd "$work" &&
        "$src/Configure" mingw64 shared no-tests --cross-compile-prefix=$host- CC=gcc-posix \
            --prefix="$prefix" --libdir=lib >configure.log &&
        nice make -s -j "$jobs" "${folders[@]}" build_libs >/dev/null &&
        make -s "${folders[@]}" install_dev install_runtime_libs >/dev/null)
    rm -rf "$work"
}

# libpq with TLS (OpenSSL), without Kerberos or LDAP (neither has a MinGW package).
build_libpq() {
    local src=$1 prefix=$2 work=$2.work
    rm -rf "$work" && mkdir -p "$work"
    (cd "$work" &&
        "$src/configure" --host=$host --prefix="$prefix" CC=$host-gcc-posix \
            --without-readline --without-zlib --without-icu --with-openssl \
            --without-gssapi --without-ldap --without-lz4 --without-zstd \
            CPPFLAGS="-I$openssl_prefix/include" LDFLAGS="-L$openssl_prefix/lib" >configure.log &&
        nice make -s -j "$jobs" -C src/interfaces/libpq >/dev/null &&
        make -s -C src/interfaces/libpq install >/dev/null &&
        make -s -C src/include install >/dev/null)
    rm -rf "$work"
}

# The library that writes spreadsheets (.xlsx), one DLL with its zip code and
# MinGW's zlib inside.
build_xlsxwriter() {
    local src=$1 prefix=$2 work=$2.work
    rm -rf "$work" && mkdir -p "$work"
    cmake -S "$src" -B "$work" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=ON \
        -DZLIB_LIBRARY=/usr/$host/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/$host/include
    nice cmake --build "$work" -j "$jobs"
    cmake --install "$work"
    rm -rf "$work"
}

# Runs build_$1 in a shell of its own, with the variables the recipes read,
# where a failing step stops it: called here, its status tested, the function
# would run on past the step (bash keeps set -e off in such a call) and be
# taken for built.
run_recipe() {
    local recipe=build_$1
    shift
    bash -c "set -euo pipefail; $(declare -p root jobs host openssl_prefix)
             $(declare -f "$recipe"); $recipe \"\$@\"" "$recipe" "$@"
}

# Builds library $1 with build_$1 unless its cache folder is complete; prints nothing.
# $4, if any, names what else the library is built with, for its cache folder.
ensure_library() {
    local lib=$1 package=$2 version=$3 src prefix
    prefix=$(cache_key "build_$lib" "$lib" "$version${4:+-$4}")
    [ -f "$prefix/.complete" ] && return
    src=$(fetch_source "$package" "$version")
    say "building $lib $version (log: $prefix.log)"
    local started=$SECONDS
    rm -rf "$prefix"
    if ! run_recipe "$lib" "$src" "$prefix" >"$prefix.log" 2>&1; then
        echo "windows: building $lib failed; the end of $prefix.log:" >&2
        tail -n 30 "$prefix.log" >&2
        return 1
    fi
    touch "$prefix/.complete"
    say "$lib built in $((SECONDS - started)) s"
}

# The libraries, side by side; one prefix that the project's build looks in.
ensure_libraries() {
    add_source_entries
    local pids=() failed=0
    ensure_library qt qt6-base "$qt_version" & pids+=($!)
    ensure_library sqlite sqlite3 "$sqlite_version" & pids+=($!)
    # libpq is built anew with every other OpenSSL, its version or its recipe.
    openssl_prefix=$(cache_key build_openssl openssl "$openssl_version")
    local libpq_with
    libpq_with=$(basename "$openssl_prefix")
    { ensure_library openssl openssl "$openssl_version" &&
        ensure_library libpq postgresql-15 "$pg_version" "$libpq_with"; } &
    pids+=($!)
    ensure_library xlsxwriter libxlsxwriter "$xlsxwriter_version" & pids+=($!)
    for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
    [ $failed = 0 ] || exit 1
    qt_prefix=$(cache_key build_qt qt "$qt_version")
    sqlite_prefix=$(cache_key build_sqlite sqlite "$sqlite_version")
    libpq_prefix=$(cache_key build_libpq libpq "$pg_version-$libpq_with")
    xlsxwriter_prefix=$(cache_key build_xlsxwriter xlsxwriter "$xlsxwriter_version")
}

# The default database comes from the Linux build: its data build needs ICU,
# libphonenumber and npm packages, which have no Windows builds here.
# The program's icon comes from there too, painted by the same code.
build_default_database() {
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build --target codedb icons
    codedb=$root/build/data/winsys.dll
    icon=$root/build/dist/quorvale.ico
    local size pngs=()
    for size in 16 24 32 48 64 256; do
        pngs+=("build/dist/icons/hicolor/${size}x$size/apps/org.quorvale.quorvale.png")
    done
    python3 dist/win/mkico.py "$icon" "${pngs[@]}"
}

build_project() {
    local prefixes="$qt_prefix;$sqlite_prefix;$libpq_prefix;$xlsxwriter_prefix"
    cmake -S . -B build-windows -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
        -DCMAKE_BUILD_TYPE=Release \
        -DQUORVALE_WINDOWS_PREFIX="$prefixes" -DCMAKE_PREFIX_PATH="$prefixes" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DQUORVALE_DATA_BUILD=OFF -DQUORVALE_CODEDB_FILE="$codedb" \
        -DQUORVALE_WINDOWS_ICON="$icon" >/dev/null
    cmake --build build-windows
    # Where Wine finds the DLLs when the tests run in the build tree.
    local folder winepath=
    for folder in $(dll_folders); do
        winepath+="${winepath:+;}Z:$(realpath "$folder")"
    done
    echo "$winepath" >build-windows/winepath
}

# Where the DLLs that the programs import are found: the libraries built here
# and MinGW's runtime. Anything else they import is Windows' own.
dll_folders() {
    echo "$qt_prefix/bin" "$sqlite_prefix/bin" "$openssl_prefix/bin" "$libpq_prefix/bin" \
        "$xlsxwriter_prefix/bin" \
        "$(dirname "$($host-g++-posix -print-file-name=libstdc++-6.dll)")" \
        "$(dirname "$($host-gcc-posix -print-file-name=libwinpthread-1.dll)")"
}

# Copies into $1 every DLL that its programs and DLLs import, and what those
# import, by reading their import tables.
gather_dlls() {
    local bin=$1 changed=1 file name folder found
    local folders
    read -r -a folders <<<"$(dll_folders)"
    while [ $changed = 1 ]; do
        changed=0
        for file in "$bin"/*.exe "$bin"/*.dll "$bin"/*/*.dll; do
            for name in $($host-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p'); do
                # Windows' names know no case: LIBPQ.dll is libpq.dll.
                [ -n "$(find "$bin" -maxdepth 1 -iname "$name")" ] && continue
                for folder in "${folders[@]}"; do
                    found=$(find "$folder" -maxdepth 1 -iname "$name" | head -n1)
                    if [ -n "$found" ]; then
                        cp "$found" "$bin/" && changed=1
                        break
                    fi
                done
            done
        done
    done
}

# The installed folder: the project's files, Qt's platform plugin, style and
# Chinese translations, the DLLs imported, stripped; the libraries' licences.
stage() {
    stage_dir=$root/build-windows/package/quorvale-$version
    rm -rf "$stage_dir"
    cmake --install build-windows --prefix "$stage_dir" >/dev/null
    local bin=$stage_dir/bin share=$stage_dir/share
    mkdir -p "$bin/platforms" "$bin/styles" "$share/qt6/translations"
    cp "$qt_prefix/plugins/platforms/qwindows.dll" "$bin/platforms/"
    cp "$qt_prefix/plugins/styles/qwindowsvistastyle.dll" "$bin/styles/"
    cp /usr/share/qt6/translations/qtbase_zh_CN.qm /usr/share/qt6/translations/qtbase_zh_TW.qm \
        "$share/qt6/translations/"
    gather_dlls "$bin"
    # winsys.dll is the database, in share/: no tool here takes it for a library.
    find "$bin" -name '*.dll' -o -name '*.exe' | xargs $host-strip --strip-unneeded
    local name
    for name in qt6-base sqlite3 openssl postgresql-15 libxlsxwriter; do
        mkdir -p "$share/doc/$name"
        cp "$cache"/src/"$name"-*/debian/copyright "$share/doc/$name/"
    done
    mkdir -p "$share/doc/mingw-w64"
    cp /usr/share/doc/mingw-w64-common/copyright "$share/doc/mingw-w64/"
    cp /usr/share/doc/gcc-mingw-w64-base/copyright "$share/doc/mingw-w64/copyright.gcc"
}

package() {
    local setup=$root/build-windows/quorvale-$version-setup.exe
    local zip=$root/build-windows/quorvale-$version-windows.zip
    makensis -V2 -DSTAGE="$stage_dir" -DOUTFILE="$setup" -DVERSION="$version" \
        "$root/dist/win/quorvale.nsi"
    rm -f "$zip"
    (cd "$(dirname "$stage_dir")" && zip -qr -9 -X "$zip" "$(basename "$stage_dir")")
    say "$(du -h "$setup" | cut -f1) $setup"
    say "$(du -h "$zip" | cut -f1) $zip"
}

started=$SECONDS
tools/setup.sh windows
mkdir -p "$cache"
ensure_libraries
say "libraries ready in $((SECONDS - started)) s"
[ "${1:-}" = deps ] && exit 0
version=$(sed -n 's/^project(Quorvale VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
build_default_database
build_project
stage
package
say "done in $((SECONDS - started)) s"
