# cmake -DOPENSSL=<openssl> -DDIR=<folder> -P MakeTestCertificates.cmake
# The loopback test servers' certificates, made once per build rather than
# by every test process (each test case is a process of its own);
# TestCertificates.cpp names them. DIR/ready is written last, so a build that
# stopped half-way leaves no usable folder.
cmake_minimum_required(VERSION 3.16)

function(openssl)
  execute_process(COMMAND ${OPENSSL} ${ARGN} RESULT_VARIABLE _result OUTPUT_QUIET ERROR_VARIABLE _error)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "openssl ${ARGV0} failed: ${_error}")
  endif()
endfunction()

# A P-256 key and a self-signed CA certificate.
function(make_authority base name)
  openssl(req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ${base}.key -out ${base}.pem
          -days 3650 -subj "/CN=${name}" -addext "basicConstraints=critical,CA:TRUE"
          -addext "keyUsage=critical,keyCertSign,cRLSign")
endfunction()

# A server key, its signing request and the extensions file for the given subjectAltName.
function(make_request base host alt_names)
  file(WRITE ${base}.ext "subjectAltName=${alt_names}\nbasicConstraints=critical,CA:FALSE\n"
       "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\nsubjectKeyIdentifier=hash\n"
       "authorityKeyIdentifier=keyid\n")
  openssl(req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ${base}.key -out ${base}.csr
          -subj "/CN=${host}")
endfunction()

# A server certificate valid from now (for ten years: a build's tests may run
# long after it), signed by the authority at ca_base.
function(make_server base ca_base host alt_names)
  make_request(${base} ${host} ${alt_names})
  openssl(x509 -req -in ${base}.csr -CA ${ca_base}.pem -CAkey ${ca_base}.key -set_serial 0x5eed01 -days 3650
          -out ${base}.pem -extfile ${base}.ext)
endfunction()

# A server certificate valid between two dates: `openssl ca` takes any dates.
function(make_server_between base ca_base alt_names start end)
  set(dir ${base}-ca)
  make_request(${base} localhost ${alt_names})
  file(MAKE_DIRECTORY ${dir})
  file(WRITE ${dir}/ca.cnf "[ca]\ndefault_ca = authority\n[authority]\ndatabase = ${dir}/index.txt\n"
       "new_certs_dir = ${dir}\nserial = ${dir}/serial\ndefault_md = sha256\npolicy = anything\n"
       "unique_subject = no\n[anything]\ncommonName = supplied\n")
  file(WRITE ${dir}/index.txt "")
  file(WRITE ${dir}/serial "5EED02\n")
  openssl(ca -batch -config ${dir}/ca.cnf -cert ${ca_base}.pem -keyfile ${ca_base}.key -in ${base}.csr
          -out ${base}.pem -startdate ${start} -enddate ${end} -extfile ${base}.ext -notext)
endfunction()

file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
set(local_names "DNS:localhost,IP:127.0.0.1")
make_authority(${DIR}/ca "Vesk Test Authority")
make_authority(${DIR}/other-ca "Unknown Test Authority")
make_server(${DIR}/server ${DIR}/ca localhost ${local_names})
make_server(${DIR}/other-authority ${DIR}/other-ca localhost ${local_names})
make_server(${DIR}/other-host ${DIR}/ca elsewhere.invalid "DNS:elsewhere.invalid")
make_server_between(${DIR}/expired ${DIR}/ca ${local_names} 20240101000000Z 20240102000000Z)
file(WRITE ${DIR}/ready "")
