# Included at the end of the first project() of every build that uses
# cmake/mingw-w64.cmake (CMAKE_PROJECT_INCLUDE), the launcher's and those of
# the libraries scripts/windows-deps builds with CMake.
#
# Hardening: the stack protector and fortified string functions in every C
# and C++ object; the protector also on the link line, which links its
# runtime statically (-static from the toolchain file) instead of importing
# libssp-0.dll. Programs are marked terminal-server aware. binutils already
# sets high-entropy ASLR, relocations and DEP. Release builds are stripped.
#
# Reproducibility: paths of the source, build and library folders are
# written as fixed names into the objects, and the PE header carries no
# time stamp, so the same sources and build settings give the same bytes in
# any folder at any time.
include_guard(GLOBAL)

add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-fstack-protector-strong;-D_FORTIFY_SOURCE=2>")
# GCC takes the last matching map first: the library folder and the build
# folder (either may lie inside the source folder) come after the source.
get_filename_component(moonvale_windows_deps_root "${MOONVALE_WINDOWS_DEPS}" DIRECTORY)
add_compile_options(
  "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_SOURCE_DIR}=/source>"
  "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${moonvale_windows_deps_root}=/windows-deps>"
  "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${CMAKE_BINARY_DIR}=/build>")

add_link_options(-fstack-protector-strong -Wl,--no-insert-timestamp
                 "$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-Wl,--tsaware>"
                 "$<$<CONFIG:Release,MinSizeRel>:-s>")
