# Project-wide compiler flags: warnings for every target of ours, and the
# sanitizer build used by the test suite.
add_library(moonvale_flags INTERFACE)
target_compile_options(moonvale_flags INTERFACE
  $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Wunused -Woverloaded-virtual -Wformat=2>
  $<$<CXX_COMPILER_ID:MSVC>:/W4 /permissive->)
# GCC 12 reports -Wrestrict inside std::string concatenation at -O2 and above
# where no overlap is possible (a known false positive of that release).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(moonvale_flags INTERFACE -Wno-restrict)
endif()
if(MOONVALE_WERROR)
  target_compile_options(moonvale_flags INTERFACE $<$<CXX_COMPILER_ID:GNU,Clang>:-Werror> $<$<CXX_COMPILER_ID:MSVC>:/WX>)
endif()

option(MOONVALE_SANITIZE_THREAD "Build with ThreadSanitizer (instead of the other sanitizers)" OFF)
if(MOONVALE_SANITIZE_THREAD)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(MOONVALE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
