#!/usr/bin/env bash
# Installs Debian's MinGW-w64 (posix threads) and builds, as static Windows
# libraries, the libraries Debian ships only for Linux, from their Debian
# source packages at the versions bookworm ships. The result is cached in
# $NOLVA_WIN_CACHE (default ~/.cache/nolva-win)/<pinned versions>/ and reused;
# the folder "current" beside it points at the set the build uses.
# Header-only libraries (toml++, nlohmann-json) are taken from the host's
# Debian packages as they are; zlib comes from Debian's libz-mingw-w64-dev.
set -euo pipefail

# Source package and version, pinned to what bookworm ships.
pins=(
  "libvterm=0.1.4-1"
  "utf8proc=2.8.0-1"
  "cmark-gfm=0.29.0.gfm.6-6"
  "libonig=6.9.8-1"
  "fmtlib=9.1.0+ds1-2"
  "googletest=1.12.1-0.2"
)
triple=x86_64-w64-mingw32
jobs=${NOLVA_WIN_JOBS:-4}

key=$(printf '%s\n' "${pins[@]}" | sha256sum | cut -c1-12)
cache_root=${NOLVA_WIN_CACHE:-$HOME/.cache/nolva-win}
prefix=$cache_root/$key
src_root=$cache_root/src

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# The toolchain, and what apt-get source needs to unpack a source package.
packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev
          dpkg-dev cmake ninja-build perl libtomlplusplus-dev nlohmann-json3-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "windows_deps: installing ${missing[*]}" >&2
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if [ -f "$prefix/.complete" ]; then
  ln -sfn "$key" "$cache_root/current"
  echo "$prefix"
  exit 0
fi

# apt-get source needs source lists; add bookworm's when none are enabled.
if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  echo "windows_deps: enabling Debian source packages" >&2
  $sudo tee /etc/apt/sources.list.d/nolva-deb-src.sources >/dev/null <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
fi

# A library whose stamp is present was built by an earlier run.
mkdir -p "$prefix"/{include,lib/pkgconfig,lib/cmake} "$src_root"

# Unpacks a pinned source package (once) and prints its folder.
fetch() {
  local pin=$1 name=${1%%=*} version=${1#*=}
  local upstream=${version%-*}
  upstream=${upstream#*:}
  local dir=$src_root/$name-$version
  if [ ! -d "$dir" ]; then
    local tmp
    tmp=$(mktemp -d "$src_root/.fetch.XXXXXX")
    (cd "$tmp" && apt-get source -qq "$pin" >/dev/null 2>&1) || {
      echo "windows_deps: apt-get source $pin failed" >&2; rm -rf "$tmp"; exit 1; }
    local unpacked
    unpacked=$(find "$tmp" -mindepth 1 -maxdepth 1 -type d | head -1)
    mv "$unpacked" "$dir"
    rm -rf "$tmp"
  fi
  echo "$dir"
}

cmake_build() {
  local dir=$1; shift
  local build=$dir/build-win stamp=$prefix/.built-${dir##*/}
  [ -f "$stamp" ] && return 0
  rm -rf "$build"
  cmake -S "$dir" -B "$build" -G Ninja \
    -DCMAKE_SYSTEM_NAME=Windows \
    -DCMAKE_C_COMPILER=$triple-gcc-posix -DCMAKE_CXX_COMPILER=$triple-g++-posix \
    -DCMAKE_RC_COMPILER=$triple-windres \
    -DCMAKE_FIND_ROOT_PATH="$prefix;/usr/$triple" \
    -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER \
    -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_C_FLAGS="-D_WIN32_WINNT=0x0A00" -DCMAKE_CXX_FLAGS="-D_WIN32_WINNT=0x0A00" \
    "$@" >"$build.log" 2>&1 || { tail -30 "$build.log" >&2; exit 1; }
  cmake --build "$build" -j "$jobs" >>"$build.log" 2>&1 || { tail -30 "$build.log" >&2; exit 1; }
  cmake --install "$build" >>"$build.log" 2>&1 || { tail -30 "$build.log" >&2; exit 1; }
  touch "$stamp"
}

pc() { # name version cflags libs
  cat >"$prefix/lib/pkgconfig/$1.pc" <<EOF
prefix=$prefix
Name: $1
Description: $1 (static, Windows)
Version: $2
Cflags: -I\${prefix}/include $3
Libs: -L\${prefix}/lib $4
EOF
}

# libvterm: a plain Makefile with libtool; its sources are compiled directly.
dir=$(fetch "${pins[0]}")
(
  cd "$dir"
  # The source package ships its encoding tables already generated.
  for t in src/encoding/*.tbl; do
    [ -e "$t" ] && perl -CSD ./tbl2inc_c.pl "$t" >"${t%.tbl}.inc"
  done
  rm -rf build-win && mkdir build-win
  for c in src/*.c; do
    $triple-gcc-posix -std=c99 -O2 -Iinclude -c "$c" -o "build-win/$(basename "${c%.c}").o"
  done
  $triple-ar rcs "$prefix/lib/libvterm.a" build-win/*.o
  cp include/vterm.h include/vterm_keycodes.h "$prefix/include/"
)
pc vterm 0.1.4 "" "-lvterm"

# utf8proc: static use must be declared to its header on Windows.
dir=$(fetch "${pins[1]}")
cmake_build "$dir" -DUTF8PROC_INSTALL=ON -DUTF8PROC_ENABLE_TESTING=OFF
pc libutf8proc 2.8.0 "-DUTF8PROC_STATIC" "-lutf8proc"

# cmark-gfm with its extensions.
dir=$(fetch "${pins[2]}")
cmake_build "$dir" -DCMARK_TESTS=OFF -DCMARK_SHARED=OFF -DCMARK_STATIC=ON
pc libcmark-gfm 0.29.0.gfm.6 "-DCMARK_GFM_STATIC_DEFINE -DCMARK_GFM_EXTENSIONS_STATIC_DEFINE" "-lcmark-gfm"
# Debian's package also installs the generated config.h its private headers need.
cp "$dir/build-win/src/config.h" "$prefix/include/cmark-gfm/"
# The project finds the extensions library by file name.
for f in "$prefix"/lib/libcmark-gfm*_static.a; do
  [ -e "$f" ] && mv "$f" "${f/_static.a/.a}"
done

# Oniguruma.
dir=$(fetch "${pins[3]}")
cmake_build "$dir" -DENABLE_POSIX_API=OFF -DENABLE_BINARY_COMPATIBLE_POSIX_API=OFF
pc oniguruma 6.9.8 "-DONIG_STATIC" "-lonig"

# {fmt} and GoogleTest/GoogleMock install CMake packages. The Windows build
# has no benchmarks, so Google Benchmark is not built for it.
dir=$(fetch "${pins[4]}")
cmake_build "$dir" -DFMT_TEST=OFF -DFMT_DOC=OFF -DFMT_INSTALL=ON
dir=$(fetch "${pins[5]}")
cmake_build "$dir" -DINSTALL_GTEST=ON -DBUILD_GMOCK=ON

# Header-only libraries, as Debian ships them.
cp -r /usr/include/toml++ "$prefix/include/"
cp -r /usr/include/nlohmann "$prefix/include/"
mkdir -p "$prefix/lib/cmake/tomlplusplus" "$prefix/lib/cmake/nlohmann_json"
cat >"$prefix/lib/cmake/tomlplusplus/tomlplusplusConfig.cmake" <<EOF
if(NOT TARGET tomlplusplus::tomlplusplus)
  add_library(tomlplusplus::tomlplusplus INTERFACE IMPORTED)
  set_target_properties(tomlplusplus::tomlplusplus PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "$prefix/include")
endif()
EOF
cat >"$prefix/lib/cmake/nlohmann_json/nlohmann_jsonConfig.cmake" <<EOF
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "$prefix/include")
endif()
EOF

printf '%s\n' "${pins[@]}" >"$prefix/.complete"
ln -sfn "$key" "$cache_root/current"
echo "$prefix"
