# Values fixed at build time and compiled into the launcher.
#
#   MOONVALE_SERVICE_URL         https origin of the game service
#   MOONVALE_CA_CERT             PEM file holding the game CA certificate alone, the
#                                only trust anchor
#   MOONVALE_RELEASE_PUBLIC_KEY  Ed25519 key that signs release manifests: 64 hex
#                                digits, or the path of a file holding them
#
# When any of them is empty, a development PKI is made in the build folder
# (scripts/dev-pki plus a release key pair) and fills the empty ones; the URL
# then defaults to https://localhost:47443. The paths of the development files
# are exported as MOONVALE_DEV_* variables and written to dev-pki.env for
# tests and scripts. Private keys never leave the build folder.
#
# moonvale_settings is the small library that defines build_settings.hpp; the
# launcher executable and the tests that need the built-in values link it.

# The launcher's build number is a link-time constant: one tiny source per
# number, so that launchers of several builds link the same logic objects.
function(moonvale_launcher_build_source build_number out_var)
  set(source ${CMAKE_BINARY_DIR}/generated/launcher_build_${build_number}.cpp)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/launcher_build.cpp.in ${source} @ONLY)
  set(${out_var} ${source} PARENT_SCOPE)
endfunction()

set(MOONVALE_SERVICE_URL "" CACHE STRING "https origin of the game service (empty: development service)")
set(MOONVALE_CA_CERT "" CACHE FILEPATH "PEM file with the game CA certificate (empty: development PKI)")
set(MOONVALE_RELEASE_PUBLIC_KEY "" CACHE STRING
    "Release verification key: 64 hex digits or a file holding them (empty: development key)")

set(MOONVALE_DEV_SERVICE_URL "https://localhost:47443")

if(MOONVALE_SERVICE_URL STREQUAL "" OR MOONVALE_CA_CERT STREQUAL "" OR MOONVALE_RELEASE_PUBLIC_KEY STREQUAL "")
  set(MOONVALE_DEV_PKI_DIR ${CMAKE_BINARY_DIR}/dev-pki)
  execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/dev-pki ${MOONVALE_DEV_PKI_DIR} RESULT_VARIABLE dev_pki_result)
  if(NOT dev_pki_result EQUAL 0)
    message(FATAL_ERROR "scripts/dev-pki failed (${dev_pki_result})")
  endif()
  set(MOONVALE_DEV_CA_CERT ${MOONVALE_DEV_PKI_DIR}/ca.pem)
  set(MOONVALE_DEV_SERVER_CERT ${MOONVALE_DEV_PKI_DIR}/server.pem)
  set(MOONVALE_DEV_SERVER_KEY ${MOONVALE_DEV_PKI_DIR}/server.key)
  set(MOONVALE_DEV_RELEASE_SECRET_KEY ${MOONVALE_DEV_PKI_DIR}/release.key)
  set(MOONVALE_DEV_RELEASE_PUBLIC_KEY ${MOONVALE_DEV_PKI_DIR}/release.pub)
  file(WRITE ${CMAKE_BINARY_DIR}/dev-pki.env
    "MOONVALE_DEV_SERVICE_URL=${MOONVALE_DEV_SERVICE_URL}\n"
    "MOONVALE_DEV_CA_CERT=${MOONVALE_DEV_CA_CERT}\n"
    "MOONVALE_DEV_SERVER_CERT=${MOONVALE_DEV_SERVER_CERT}\n"
    "MOONVALE_DEV_SERVER_KEY=${MOONVALE_DEV_SERVER_KEY}\n"
    "MOONVALE_DEV_RELEASE_SECRET_KEY=${MOONVALE_DEV_RELEASE_SECRET_KEY}\n"
    "MOONVALE_DEV_RELEASE_PUBLIC_KEY=${MOONVALE_DEV_RELEASE_PUBLIC_KEY}\n")

  # The release key pair is made at build time by the studio's release tool
  # (or by openssl while that tool is not part of the build). The rule is
  # added once every directory is known, so the tool's target can be seen.
  function(moonvale_dev_release_key_rule)
    if(TARGET moonvale-release)
      set(tool "$<TARGET_FILE:moonvale-release>")
    else()
      set(tool "")
    endif()
    add_custom_command(
      OUTPUT ${MOONVALE_DEV_RELEASE_SECRET_KEY} ${MOONVALE_DEV_RELEASE_PUBLIC_KEY}
      COMMAND ${CMAKE_COMMAND} -DTOOL=${tool} -DSECRET_KEY=${MOONVALE_DEV_RELEASE_SECRET_KEY}
              -DPUBLIC_KEY=${MOONVALE_DEV_RELEASE_PUBLIC_KEY} -P ${CMAKE_SOURCE_DIR}/cmake/dev_release_key.cmake
      DEPENDS ${CMAKE_SOURCE_DIR}/cmake/dev_release_key.cmake
      COMMENT "Making the development release key"
      VERBATIM)
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL moonvale_dev_release_key_rule)
  add_custom_target(moonvale_dev_pki ALL DEPENDS ${MOONVALE_DEV_RELEASE_SECRET_KEY} ${MOONVALE_DEV_RELEASE_PUBLIC_KEY})
endif()

if(MOONVALE_SERVICE_URL STREQUAL "")
  set(moonvale_url ${MOONVALE_DEV_SERVICE_URL})
else()
  set(moonvale_url ${MOONVALE_SERVICE_URL})
endif()
if(NOT moonvale_url MATCHES "^https://([A-Za-z0-9.-]+|\\[[0-9A-Fa-f:.]+\\])(:[0-9]+)?$")
  message(FATAL_ERROR "MOONVALE_SERVICE_URL must be an https origin without path or trailing slash: ${moonvale_url}")
endif()

if(MOONVALE_CA_CERT STREQUAL "")
  set(moonvale_ca ${MOONVALE_DEV_CA_CERT})
else()
  set(moonvale_ca ${MOONVALE_CA_CERT})
endif()

set(moonvale_key_depends "")
set(moonvale_key_target "")
if(MOONVALE_RELEASE_PUBLIC_KEY STREQUAL "")
  set(moonvale_key ${MOONVALE_DEV_RELEASE_PUBLIC_KEY})
  set(moonvale_key_depends ${moonvale_key})
  set(moonvale_key_target moonvale_dev_pki)
elseif(MOONVALE_RELEASE_PUBLIC_KEY MATCHES "^[0-9A-Fa-f]+$")
  set(moonvale_key ${MOONVALE_RELEASE_PUBLIC_KEY})
else()
  set(moonvale_key ${MOONVALE_RELEASE_PUBLIC_KEY})
  set(moonvale_key_depends ${moonvale_key})
endif()

# moonvale_build_settings(TARGET SOURCE [-DWHOLE_CALL_MS=ms] [-DCONNECT_MS=ms])
# writes SOURCE, the settings of this build (with other call bounds when
# given), and compiles it into TARGET, from any folder of the build: a
# development release key is made by a rule of the top folder, which
# another folder's target reaches only through the key's own target.
function(moonvale_build_settings target source)
  add_custom_command(
    OUTPUT ${source}
    COMMAND ${CMAKE_COMMAND} -DURL=${moonvale_url} -DCA_FILE=${moonvale_ca} -DKEY=${moonvale_key} ${ARGN}
            -DTEMPLATE=${CMAKE_SOURCE_DIR}/cmake/build_settings.cpp.in -DOUT=${source}
            -P ${CMAKE_SOURCE_DIR}/cmake/generate_build_settings.cmake
    DEPENDS ${CMAKE_SOURCE_DIR}/cmake/build_settings.cpp.in ${CMAKE_SOURCE_DIR}/cmake/generate_build_settings.cmake
            ${moonvale_ca} ${moonvale_key_depends}
    COMMENT "Compiling in the service URL, game CA and release key"
    VERBATIM)
  target_sources(${target} PRIVATE ${source})
  if(moonvale_key_target)
    add_dependencies(${target} ${moonvale_key_target})
  endif()
endfunction()

add_library(moonvale_settings STATIC)
moonvale_build_settings(moonvale_settings ${CMAKE_BINARY_DIR}/generated/build_settings.cpp)
target_link_libraries(moonvale_settings PUBLIC moonvale_logic PRIVATE moonvale_flags)

# The Windows programs are signed after the build; their settings.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/code_signing.cmake)
endif()
