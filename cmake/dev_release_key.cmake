# cmake -DTOOL=<moonvale-release or empty> -DSECRET_KEY=FILE -DPUBLIC_KEY=FILE -P dev_release_key.cmake
#
# Makes the development release key pair once: the secret key as PKCS#8 PEM
# (mode 0600), the public key as 64 lower-case hex digits and a line feed. An
# existing pair is kept, so manifests signed earlier stay valid.
if(EXISTS "${SECRET_KEY}" AND EXISTS "${PUBLIC_KEY}")
  file(TOUCH "${SECRET_KEY}" "${PUBLIC_KEY}")
  return()
endif()
file(REMOVE "${SECRET_KEY}" "${PUBLIC_KEY}")

if(NOT TOOL STREQUAL "")
  execute_process(COMMAND "${TOOL}" keygen --secret-key "${SECRET_KEY}" --public-key "${PUBLIC_KEY}"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "moonvale-release keygen failed (${result})")
  endif()
  return()
endif()

find_program(OPENSSL openssl REQUIRED)
execute_process(COMMAND ${OPENSSL} genpkey -algorithm ed25519 -out "${SECRET_KEY}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "openssl genpkey failed (${result})")
endif()
file(CHMOD "${SECRET_KEY}" PERMISSIONS OWNER_READ OWNER_WRITE)
set(der "${PUBLIC_KEY}.der")
execute_process(COMMAND ${OPENSSL} pkey -in "${SECRET_KEY}" -pubout -outform DER -out "${der}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "openssl pkey failed (${result})")
endif()
# The SubjectPublicKeyInfo of an Ed25519 key ends with the 32 raw key bytes.
file(READ "${der}" hex HEX)
file(REMOVE "${der}")
string(LENGTH "${hex}" length)
math(EXPR start "${length} - 64")
string(SUBSTRING "${hex}" ${start} 64 key)
file(WRITE "${PUBLIC_KEY}" "${key}\n")
