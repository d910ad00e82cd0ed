# Cross-build for 64-bit Windows with MinGW-w64 (GCC, posix threads).
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake [-DMOONVALE_WINDOWS_DEPS=PREFIX] ...
#
# MOONVALE_WINDOWS_DEPS is the prefix scripts/windows-deps fills with the
# static third-party libraries (default: build/windows-deps/prefix of this
# checkout). Programs are linked statically, so an .exe needs no DLL beyond
# those of Windows itself. Test programs run through wine (cmake/wine-run)
# in a wine prefix of the build folder.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MOONVALE_MINGW_HOST x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${MOONVALE_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MOONVALE_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${MOONVALE_MINGW_HOST}-windres)
set(CMAKE_AR ${MOONVALE_MINGW_HOST}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${MOONVALE_MINGW_HOST}-ranlib CACHE FILEPATH "")

if(NOT MOONVALE_WINDOWS_DEPS)
  if(DEFINED ENV{MOONVALE_WINDOWS_DEPS})
    set(MOONVALE_WINDOWS_DEPS $ENV{MOONVALE_WINDOWS_DEPS})
  else()
    get_filename_component(MOONVALE_WINDOWS_DEPS ${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps/prefix ABSOLUTE)
  endif()
endif()
# try_compile projects read this file again; hand them the same prefix.
set(ENV{MOONVALE_WINDOWS_DEPS} ${MOONVALE_WINDOWS_DEPS})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MOONVALE_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${MOONVALE_MINGW_HOST} ${MOONVALE_WINDOWS_DEPS})
set(CMAKE_PREFIX_PATH ${MOONVALE_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees the Windows prefix only, never the host's .pc files.
set(ENV{PKG_CONFIG_LIBDIR} ${MOONVALE_WINDOWS_DEPS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# One file per program: the GCC runtime, libstdc++ and winpthread are linked
# in instead of being imported from DLLs a player does not have.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Hardened, stripped and reproducible programs (see the file for what).
set(CMAKE_PROJECT_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/mingw-w64-hardening.cmake)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run;${CMAKE_BINARY_DIR}/wine-prefix)
