# cmake -DURL=... -DCA_FILE=... -DKEY=<hex or file> -DTEMPLATE=... -DOUT=...
#       [-DWHOLE_CALL_MS=...] [-DCONNECT_MS=...] -P generate_build_settings.cmake
#
# Writes the source of the settings library. The call bounds default to the
# launcher's own (120 s for a whole call, 8 s to connect); only test builds
# pass others. The output is only rewritten
# when its content changes.
if(NOT EXISTS "${CA_FILE}")
  message(FATAL_ERROR "game CA certificate not found: ${CA_FILE}")
endif()
file(READ "${CA_FILE}" GAME_CA_PEM)
# The game CA is the connection's only trust anchor: the file holds that one
# certificate and no other PEM block, so nothing else can be trusted with it.
string(REGEX MATCHALL "-----BEGIN [^-]*-----" pem_blocks "${GAME_CA_PEM}")
list(LENGTH pem_blocks pem_block_count)
if(NOT pem_block_count EQUAL 1 OR NOT pem_blocks STREQUAL "-----BEGIN CERTIFICATE-----")
  message(FATAL_ERROR "${CA_FILE} must hold exactly one PEM CERTIFICATE block (found ${pem_block_count} PEM blocks)")
endif()
if(GAME_CA_PEM MATCHES "\\)moonvale_pem\"")
  message(FATAL_ERROR "unexpected text in ${CA_FILE}")
endif()

if(KEY MATCHES "^[0-9A-Fa-f]+$")
  set(key_hex "${KEY}")
else()
  if(NOT EXISTS "${KEY}")
    message(FATAL_ERROR "release public key file not found: ${KEY}")
  endif()
  file(READ "${KEY}" key_hex)
  string(STRIP "${key_hex}" key_hex)
endif()
string(LENGTH "${key_hex}" key_length)
if(NOT key_length EQUAL 64 OR NOT key_hex MATCHES "^[0-9A-Fa-f]+$")
  message(FATAL_ERROR "the release public key must be exactly 64 hexadecimal digits")
endif()
string(REGEX REPLACE "([0-9A-Fa-f][0-9A-Fa-f])" "0x\\1, " RELEASE_KEY_BYTES "${key_hex}")
if(NOT DEFINED WHOLE_CALL_MS)
  set(WHOLE_CALL_MS 120000)
endif()
if(NOT DEFINED CONNECT_MS)
  set(CONNECT_MS 8000)
endif()
if(NOT WHOLE_CALL_MS MATCHES "^[1-9][0-9]*$" OR NOT CONNECT_MS MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "the call bounds must be positive numbers of milliseconds")
endif()
set(SERVICE_URL "${URL}")
configure_file("${TEMPLATE}" "${OUT}" @ONLY)
