# Project-wide compiler flags: warnings for every target of ours, and the
# sanitizer build used by the test suite.
add_library(moonvale_flags INTERFACE)
target_compile_options(moonvale_flags INTERFACE
  $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Wunused -Woverloaded-virtual -Wnull-dereference -Wformat=2>
  $<$<CXX_COMPILER_ID:MSVC>:/W4 /permissive->)
if(MOONVALE_WERROR)
  target_compile_options(moonvale_flags INTERFACE $<$<CXX_COMPILER_ID:GNU,Clang>:-Werror> $<$<CXX_COMPILER_ID:MSVC>:/WX>)
endif()

if(MOONVALE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
