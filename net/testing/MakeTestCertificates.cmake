# Makes the certificates of the tests with the openssl command-line tool.
# Run as: cmake -DOPENSSL=<openssl> -DOUTPUT_DIR=<folder> -P MakeTestCertificates.cmake
#
# test-ca.pem            the test certificate authority (its key stays in the folder)
# localhost.pem/.key     "localhost" and 127.0.0.1, signed by the test authority
# other-host.pem/.key    "elsewhere.invalid", signed by the test authority
# self-signed.pem/.key   "localhost" and 127.0.0.1, signed by itself: never trusted

if(NOT OPENSSL OR NOT OUTPUT_DIR)
  message(FATAL_ERROR "OPENSSL and OUTPUT_DIR must be given")
endif()

file(MAKE_DIRECTORY ${OUTPUT_DIR})
set(config ${OUTPUT_DIR}/openssl.cnf)
file(WRITE ${config} "[req]
distinguished_name = subject
prompt = no

[subject]
CN = unused

[authority]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash

[localhost]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid

[other_host]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:elsewhere.invalid
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid

[self_signed]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1
subjectKeyIdentifier = hash
")

function(run_openssl)
  execute_process(COMMAND ${OPENSSL} ${ARGN}
    WORKING_DIRECTORY ${OUTPUT_DIR}
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "openssl ${ARGN} failed:\n${output}")
  endif()
endfunction()

set(new_key -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes)
set(days 3650)

# A self-signed certificate with the extensions of `section`.
function(make_self_signed name subject section)
  run_openssl(req -x509 -config ${config} -extensions ${section} ${new_key}
    -keyout ${name}.key -out ${name}.pem -days ${days} -subj ${subject})
endfunction()

# A certificate signed by the test authority, with the extensions of `section`.
function(make_signed name subject section)
  run_openssl(req -new -config ${config} ${new_key} -keyout ${name}.key -out ${name}.csr -subj ${subject})
  run_openssl(x509 -req -in ${name}.csr -CA test-ca.pem -CAkey test-ca.key -CAcreateserial
    -CAserial test-ca.srl -days ${days} -extfile ${config} -extensions ${section} -out ${name}.pem)
  file(REMOVE ${OUTPUT_DIR}/${name}.csr)
endfunction()

make_self_signed(test-ca "/CN=Cuemora Test Authority" authority)
make_signed(localhost "/CN=localhost" localhost)
make_signed(other-host "/CN=elsewhere.invalid" other_host)
make_self_signed(self-signed "/CN=localhost" self_signed)
