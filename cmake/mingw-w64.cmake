# Cross-build for 64-bit Windows 10 with Debian's MinGW-w64 (posix threads),
# statically linked. The libraries come from scripts/windows_deps.sh, which
# prints their folder; NOLVA_WIN_DEPS names it, else the cache's "current".
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)

if(DEFINED ENV{NOLVA_WIN_DEPS})
  set(NOLVA_WIN_DEPS "$ENV{NOLVA_WIN_DEPS}" CACHE PATH "Windows builds of the libraries")
elseif(DEFINED ENV{NOLVA_WIN_CACHE})
  set(NOLVA_WIN_DEPS "$ENV{NOLVA_WIN_CACHE}/current" CACHE PATH "Windows builds of the libraries")
else()
  set(NOLVA_WIN_DEPS "$ENV{HOME}/.cache/nolva-win/current" CACHE PATH "Windows builds of the libraries")
endif()
if(NOT EXISTS "${NOLVA_WIN_DEPS}/lib/pkgconfig")
  message(FATAL_ERROR "No Windows libraries in ${NOLVA_WIN_DEPS}: run scripts/windows_deps.sh first")
endif()

set(CMAKE_FIND_ROOT_PATH "${NOLVA_WIN_DEPS}" /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ZLIB_USE_STATIC_LIBS ON)
# pkg-config sees only the Windows libraries, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} "${NOLVA_WIN_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Windows 10 API level; the C and C++ runtimes and winpthreads linked in.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Programs the build runs itself (the highlighting pack) run under wine.
find_program(NOLVA_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(NOLVA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all "WINEPREFIX=${NOLVA_WIN_DEPS}/../wineprefix" ${NOLVA_WINE})
endif()
