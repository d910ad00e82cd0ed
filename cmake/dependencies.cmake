# Third-party libraries, all from the system's packages.
find_package(Threads REQUIRED)
find_package(OpenSSL 3.0 REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(PkgConfig REQUIRED)
# The binary patch codec.
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)

if(NOT WIN32)
  pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
endif()

if(MOONVALE_BUILD_GUI)
  find_package(glfw3 3.3 REQUIRED)
  find_package(OpenGL REQUIRED)
  find_package(Freetype REQUIRED)
  pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)
  if(NOT WIN32)
    pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
    pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
    pkg_check_modules(ATK_BRIDGE REQUIRED IMPORTED_TARGET atk-bridge-2.0 atk atspi-2 x11)
  endif()
endif()

if(MOONVALE_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
