# Authenticode signing of the Windows programs and of their installer, which
# scripts/build-windows does after the build (through scripts/sign-windows):
#
#   MOONVALE_CODE_SIGNING_CERT           PEM file: the code-signing certificate,
#                                        then any intermediate certificates
#   MOONVALE_CODE_SIGNING_KEY            PEM file: its private key, unencrypted
#   MOONVALE_CODE_SIGNING_CA             PEM file: the root every signature is
#                                        verified against (empty: the build
#                                        machine's CA bundle)
#   MOONVALE_CODE_SIGNING_TIMESTAMP_URL  RFC 3161 time-stamp server (empty: none,
#                                        and the signature's time is the
#                                        commit's, so the signed files can be
#                                        made again byte for byte)
#
# Certificate and key are given together. Without them the development PKI
# makes a code-signing CA and certificate of its own in <build>/dev-pki/
# (scripts/dev-pki --code-signing), so that every build signs. The files
# in use are written to <build>/code-signing.env for the scripts.

set(MOONVALE_CODE_SIGNING_CERT "" CACHE FILEPATH "PEM code-signing certificate and its intermediates (empty: development PKI)")
set(MOONVALE_CODE_SIGNING_KEY "" CACHE FILEPATH "PEM private key of the code-signing certificate (empty: development PKI)")
set(MOONVALE_CODE_SIGNING_CA "" CACHE FILEPATH "PEM root the signatures are verified against (empty: the system's CA bundle)")
set(MOONVALE_CODE_SIGNING_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamp server for the signatures (empty: none)")

if(MOONVALE_CODE_SIGNING_CERT STREQUAL "" AND MOONVALE_CODE_SIGNING_KEY STREQUAL "")
  set(code_signing_pki ${CMAKE_BINARY_DIR}/dev-pki)
  execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/dev-pki --code-signing ${code_signing_pki}
                  RESULT_VARIABLE code_signing_result)
  if(NOT code_signing_result EQUAL 0)
    message(FATAL_ERROR "scripts/dev-pki --code-signing failed (${code_signing_result})")
  endif()
  set(moonvale_signing_cert ${code_signing_pki}/code-signing.pem)
  set(moonvale_signing_key ${code_signing_pki}/code-signing.key)
  set(moonvale_signing_ca ${code_signing_pki}/code-signing-ca.pem)
elseif(MOONVALE_CODE_SIGNING_CERT STREQUAL "" OR MOONVALE_CODE_SIGNING_KEY STREQUAL "")
  message(FATAL_ERROR "MOONVALE_CODE_SIGNING_CERT and MOONVALE_CODE_SIGNING_KEY are given together")
else()
  set(moonvale_signing_cert ${MOONVALE_CODE_SIGNING_CERT})
  set(moonvale_signing_key ${MOONVALE_CODE_SIGNING_KEY})
  set(moonvale_signing_ca ${MOONVALE_CODE_SIGNING_CA})
  if(moonvale_signing_ca STREQUAL "")
    set(moonvale_signing_ca /etc/ssl/certs/ca-certificates.crt)
  endif()
endif()
foreach(file IN ITEMS ${moonvale_signing_cert} ${moonvale_signing_key} ${moonvale_signing_ca})
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "code-signing file not found: ${file}")
  endif()
endforeach()

# Rewritten only when it changes: the installer is made again when it does.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/code-signing.env CONTENT
  "MOONVALE_CODE_SIGNING_CERT=${moonvale_signing_cert}
MOONVALE_CODE_SIGNING_KEY=${moonvale_signing_key}
MOONVALE_CODE_SIGNING_CA=${moonvale_signing_ca}
MOONVALE_CODE_SIGNING_TIMESTAMP_URL=${MOONVALE_CODE_SIGNING_TIMESTAMP_URL}
" @ONLY)
