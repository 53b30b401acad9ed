#!/usr/bin/env bash
# Builds the C libraries the Windows executable links, with the cross
# compiler, from Debian's source packages of the versions the Linux build
# uses; the header-only libraries come from the Linux -dev packages' headers.
# Everything lands in one prefix that the toolchain file searches:
#   scripts/windows-third-party.sh PREFIX WORK
# Sources are fetched with `apt-get source` through an apt configuration of
# our own under WORK (a deb-src line for the archive the machine already
# uses); the system's apt sources are left alone. A library whose stamp is
# present is not built again.
set -euo pipefail
shopt -s inherit_errexit
prefix=$(realpath -m "$1")
work=$(realpath -m "$2")
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs=${SORVANE_JOBS:-2}
cc=x86_64-w64-mingw32-gcc-posix
ar=x86_64-w64-mingw32-ar
mkdir -p "$prefix/include" "$prefix/lib/pkgconfig" "$prefix/lib/cmake" "$work"

# Source package, Linux -dev package, upstream version expected. The Windows
# build takes the very Debian version the Linux -dev package has, so both
# builds run the same library code; a Linux package of another upstream
# version stops the build.
libraries=(
  "sqlite3 libsqlite3-dev 3.40.1"
  "utf8proc libutf8proc-dev 2.8.0"
  "gumbo-parser libgumbo-dev 0.10.1"
  "lz4 liblz4-dev 1.9.4"
  "libtermkey libtermkey-dev 0.22"
)

apt_dir=$work/apt
apt_options=(-o "Dir::Etc::sourcelist=$apt_dir/sources.list" -o "Dir::Etc::sourceparts=-"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o "APT::Get::Only-Source=true")

# The deb-src lines: the archives and suites of the machine's own sources.
write_sources() {
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  local list="$apt_dir/sources.list.new"
  : >"$list"
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [[ -f $file ]] || continue
    awk -v out="$list" '
      function flush() {
        if (uris != "" && suites != "") {
          n = split(uris, u, " "); m = split(suites, s, " ")
          for (i = 1; i <= n; i++) for (j = 1; j <= m; j++)
            printf "deb-src [signed-by=%s] %s %s %s\n", (key == "" ? "/usr/share/keyrings/debian-archive-keyring.gpg" : key), u[i], s[j], comps >> out
        }
        uris = ""; suites = ""; comps = "main"; key = ""
      }
      BEGIN { comps = "main" }
      /^[ \t]*$/ { flush(); next }
      /^URIs:/ { sub(/^URIs:[ \t]*/, ""); uris = $0 }
      /^Suites:/ { sub(/^Suites:[ \t]*/, ""); suites = $0 }
      /^Components:/ { sub(/^Components:[ \t]*/, ""); comps = $0 }
      /^Signed-By:/ { sub(/^Signed-By:[ \t]*/, ""); key = $0 }
      END { flush() }' "$file"
  done
  if [[ -f /etc/apt/sources.list ]]; then
    sed -n 's/^deb \(.*\)$/deb-src \1/p' /etc/apt/sources.list >>"$list"
  fi
  if [[ ! -s $list ]]; then
    echo "no Debian archive found in the apt sources" >&2
    exit 1
  fi
  if ! cmp -s "$list" "$apt_dir/sources.list"; then
    mv "$list" "$apt_dir/sources.list"
    rm -f "$apt_dir/updated"
  else
    rm -f "$list"
  fi
}

apt_updated=false
fetch() {  # fetch SOURCE VERSION -> the unpacked tree's path on stdout
  local source=$1 version=$2
  local dir="$work/src/$source-$version"
  if [[ ! -f $dir/.unpacked ]]; then
    if ! $apt_updated; then
      write_sources
      if [[ ! -f $apt_dir/updated ]]; then
        apt-get "${apt_options[@]}" -qq update >&2
        touch "$apt_dir/updated"
      fi
      apt_updated=true
    fi
    rm -rf "$dir" "$work/src/fetch-$source"
    mkdir -p "$work/src/fetch-$source"
    # apt checks the files against the archive's signed index.
    if ! (cd "$work/src/fetch-$source" && apt-get "${apt_options[@]}" -qq source --download-only "$source=$version" >&2); then
      fetch_next "$source" "$dir"
      echo "$dir"
      return
    fi
    (cd "$work/src/fetch-$source" && dpkg-source --no-check -x ./*.dsc "$dir" >/dev/null)
    rm -rf "$work/src/fetch-$source"
    touch "$dir/.unpacked"
  fi
  echo "$dir"
}

# Where the archive no longer serves a source's files (an old version whose
# files left the mirror), the next Debian release's version is taken through
# a second private configuration: its whole source package, or where only
# its upstream tarball is served, that tarball, checked by apt against the
# hash in the signed index. Said on standard error, since the Linux and
# Windows builds then differ in that library's version.
fetch_next() {  # fetch_next SOURCE DIR
  local source=$1 dir=$2 next=$work/apt-next
  mkdir -p "$next/lists/partial" "$next/cache/archives/partial"
  sed -n 's/ bookworm main$/ trixie main/p' "$apt_dir/sources.list" | head -1 >"$next/sources.list"
  local options=(-o "Dir::Etc::sourcelist=$next/sources.list" -o "Dir::Etc::sourceparts=-"
    -o "Dir::State::Lists=$next/lists" -o "Dir::Cache=$next/cache" -o "APT::Get::Only-Source=true")
  [[ -f $next/updated ]] || { apt-get "${options[@]}" -qq update >&2 && touch "$next/updated"; }
  local fetch_dir="$work/src/fetch-$source"
  rm -rf "$fetch_dir"
  mkdir -p "$fetch_dir"
  if (cd "$fetch_dir" && apt-get "${options[@]}" -qq source --download-only "$source" >&2); then
    echo "windows: $source: the pinned version is not served; took $(cd "$fetch_dir" && ls ./*.dsc)" >&2
    (cd "$fetch_dir" && dpkg-source --no-check -x ./*.dsc "$dir" >/dev/null)
    (cd "$fetch_dir" && ls ./*.dsc | sed 's|^\./[^_]*_\(.*\)\.dsc$|\1|') >"$dir/.version"
  else
    local uri name size hash
    read -r uri name size hash < <(apt-get "${options[@]}" -qq --print-uris source "$source" | grep "\.orig\.tar\.")
    uri=${uri//\'/}
    /usr/lib/apt/apt-helper -qq download-file "$uri" "$fetch_dir/$name" "$hash" >&2
    echo "windows: $source: the pinned version is not served; took the upstream tarball $name ($size bytes, $hash)" >&2
    mkdir -p "$dir"
    tar -xf "$fetch_dir/$name" -C "$dir" --strip-components=1
    echo "$name" | sed 's|^[^_]*_\(.*\)\.orig\.tar\..*$|\1|' >"$dir/.version"
  fi
  rm -rf "$fetch_dir"
  touch "$dir/.unpacked"
}

debian_version() {  # the installed version of a Linux -dev package
  dpkg-query -W -f='${Version}' "$1" 2>/dev/null || true
}

pc() {  # pc NAME VERSION CFLAGS LIBS
  cat >"$prefix/lib/pkgconfig/$1.pc" <<PC
prefix=$prefix
Name: $1
Description: $1 for Windows
Version: $2
Cflags: -I\${prefix}/include $3
Libs: -L\${prefix}/lib $4
PC
}

compile() {  # compile OUT.a CFLAGS... -- SOURCES...
  local archive=$1
  shift
  local flags=()
  while [[ $1 != -- ]]; do
    flags+=("$1")
    shift
  done
  shift
  local objects=() source object
  local obj_dir="$work/obj/$(basename "$archive" .a)"
  rm -rf "$obj_dir"
  mkdir -p "$obj_dir"
  for source in "$@"; do
    objects+=("$obj_dir/$(basename "$source" .c).o")
  done
  # The array is filled above: a loop on the left of a pipe runs in a
  # subshell, whose variables the archive step would not see.
  for source in "$@"; do
    echo "$cc -O2 ${flags[*]} -c $source -o $obj_dir/$(basename "$source" .c).o"
  done | xargs -P "$jobs" -I{} sh -c '{}'
  rm -f "$archive"
  $ar rcs "$archive" "${objects[@]}"
}

build_sqlite3() {
  local dir=$1 version=$2
  # The amalgamation is made with the host's tools (tcl), then compiled for
  # Windows with the options the program needs: FTS5 (and its trigram
  # tokenizer), as in Debian's build.
  if [[ ! -f $dir/sqlite3.c ]]; then
    mkdir -p "$work/obj/sqlite3-host"
    (cd "$work/obj/sqlite3-host" && "$dir/configure" --quiet >/dev/null && make -s sqlite3.c >/dev/null)
    cp "$work/obj/sqlite3-host/sqlite3.c" "$work/obj/sqlite3-host/sqlite3.h" "$dir/"
  fi
  compile "$prefix/lib/libsqlite3.a" -DSQLITE_ENABLE_FTS5 -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_RTREE \
    -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_ENABLE_UNLOCK_NOTIFY \
    -DSQLITE_SECURE_DELETE -DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_THREADSAFE=1 -- "$dir/sqlite3.c"
  cp "$dir/sqlite3.h" "$dir/src/sqlite3ext.h" "$prefix/include/" 2>/dev/null || cp "$dir/sqlite3.h" "$prefix/include/"
  pc sqlite3 "$version" "" "-lsqlite3"
}

build_utf8proc() {
  local dir=$1 version=$2
  # Without UTF8PROC_STATIC the header declares every function imported
  # from a DLL.
  compile "$prefix/lib/libutf8proc.a" -DUTF8PROC_STATIC -I"$dir" -- "$dir/utf8proc.c"
  cp "$dir/utf8proc.h" "$prefix/include/"
  pc libutf8proc "$version" "-DUTF8PROC_STATIC" "-lutf8proc"
}

build_gumbo_parser() {
  local dir=$1 version=$2
  compile "$prefix/lib/libgumbo.a" -std=gnu99 -I"$dir/src" -- "$dir"/src/*.c
  cp "$dir/src/gumbo.h" "$dir/src/tag_enum.h" "$prefix/include/"
  pc gumbo "$version" "" "-lgumbo"
}

build_lz4() {
  local dir=$1 version=$2
  compile "$prefix/lib/liblz4.a" -I"$dir/lib" -- "$dir/lib/lz4.c" "$dir/lib/lz4hc.c" "$dir/lib/lz4frame.c" \
    "$dir/lib/xxhash.c"
  cp "$dir/lib/lz4.h" "$dir/lib/lz4hc.h" "$dir/lib/lz4frame.h" "$prefix/include/"
  pc liblz4 "$version" "" "-llz4"
}

build_libtermkey() {
  local dir=$1 version=$2
  # No terminfo on Windows: our stand-in for the terminfo driver declines
  # every terminal, and keys are decoded from the ANSI sequences the console
  # sends in virtual-terminal mode.
  compile "$prefix/lib/libtermkey.a" -std=gnu99 -I"$dir" -- "$dir/termkey.c" "$dir/driver-csi.c" \
    "$root/cmake/windows/termkey_no_terminfo.c"
  cp "$dir/termkey.h" "$prefix/include/"
  pc termkey "$version" "" "-ltermkey"
}

for entry in "${libraries[@]}"; do
  read -r source dev upstream <<<"$entry"
  version=$(debian_version "$dev")
  if [[ -z $version ]]; then
    echo "$dev is not installed (scripts/deps.sh installs it)" >&2
    exit 1
  fi
  if [[ ${version%%[-+]*} != "$upstream" && ${version%%+*} != "$upstream" && ${version%%-*} != "$upstream"* ]]; then
    echo "$dev is $version; this build expects upstream $upstream" >&2
    exit 1
  fi
  stamp="$prefix/.built-$source-$version"
  [[ -f $stamp ]] && continue
  echo "windows: building $source $version" >&2
  dir=$(fetch "$source" "$version")
  taken=$version
  [[ -f $dir/.version ]] && taken=$(cat "$dir/.version")
  "build_${source//-/_}" "$dir" "$taken"
  rm -f "$prefix/.built-$source-"*
  touch "$stamp"
done

# Header-only libraries: their headers alone, never the host's /usr/include
# (the C library's headers there are not Windows's).
for header in nlohmann fmt toml++ CLI; do
  ln -sfn "/usr/include/$header" "$prefix/include/$header"
done
config() {  # config PACKAGE VERSION TARGET DEFINITIONS
  local file=${1,,}
  mkdir -p "$prefix/lib/cmake/$1"
  cat >"$prefix/lib/cmake/$1/$file-config.cmake" <<CM
if(NOT TARGET $3)
  add_library($3 INTERFACE IMPORTED)
  set_target_properties($3 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "$prefix/include"
                                      INTERFACE_COMPILE_DEFINITIONS "$4")
endif()
CM
  cat >"$prefix/lib/cmake/$1/$file-config-version.cmake" <<CM
set(PACKAGE_VERSION $2)
if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
else()
  set(PACKAGE_VERSION_COMPATIBLE TRUE)
  if(PACKAGE_FIND_VERSION VERSION_EQUAL PACKAGE_VERSION)
    set(PACKAGE_VERSION_EXACT TRUE)
  endif()
endif()
CM
}
upstream_of() { local v; v=$(debian_version "$1"); v=${v#*:}; echo "${v%%[-+~]*}"; }
config nlohmann_json "$(upstream_of nlohmann-json3-dev)" nlohmann_json::nlohmann_json ""
config fmt "$(upstream_of libfmt-dev)" fmt::fmt "FMT_HEADER_ONLY=1"
config tomlplusplus "$(upstream_of libtomlplusplus-dev)" tomlplusplus::tomlplusplus "TOML_HEADER_ONLY=1"
config CLI11 "$(upstream_of libcli11-dev)" CLI11::CLI11 ""

# GoogleTest from Debian's sources under /usr/src.
gtest_version=$(debian_version googletest)
if [[ ! -f $prefix/.built-googletest-$gtest_version ]]; then
  echo "windows: building googletest $gtest_version" >&2
  toolchain="$root/cmake/mingw-w64-x86_64.cmake"
  cmake -S /usr/src/googletest -B "$work/obj/googletest" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DSORVANE_WINDOWS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$work/obj/googletest" -j "$jobs" >/dev/null
  cmake --install "$work/obj/googletest" >/dev/null
  rm -f "$prefix/.built-googletest-"*
  touch "$prefix/.built-googletest-$gtest_version"
fi
