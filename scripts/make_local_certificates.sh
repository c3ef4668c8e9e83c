#!/usr/bin/env bash
# Makes, in DIR, a certificate authority that may vouch only for localhost and 127.0.0.1
# (ca.pem) and a server certificate for those names signed by it (server.pem, with its key
# server.key). The authority's key is deleted once it has signed, so it can never sign
# anything else: new certificates come with a new authority.
#
#   make_local_certificates.sh DIR AUTHORITY_DAYS SERVER_DAYS AUTHORITY_NAME
#
# On failure prints openssl's output to stderr and exits with status 1.
set -euo pipefail

[ $# -eq 4 ] || { echo "usage: $0 DIR AUTHORITY_DAYS SERVER_DAYS AUTHORITY_NAME" >&2; exit 2; }
dir=$1
authority_days=$2
server_days=$3
authority_name=$4

umask 077
mkdir -p "$dir"
cat >"$dir/openssl.cnf" <<'EOF'
[req]
distinguished_name = subject
prompt = no

[subject]
CN = unused

[authority]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
nameConstraints = critical, permitted;DNS:localhost, permitted;IP:127.0.0.1/255.255.255.255
subjectKeyIdentifier = hash

[server]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
EOF
new_key=(-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes)
if ! (
  cd "$dir" &&
    openssl req -x509 -config openssl.cnf -extensions authority "${new_key[@]}" \
      -keyout ca.key -out ca.pem -days "$authority_days" -subj "/CN=$authority_name" &&
    openssl req -new -config openssl.cnf "${new_key[@]}" \
      -keyout server.key -out server.csr -subj "/CN=localhost" &&
    openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -set_serial "0x$(openssl rand -hex 16)" \
      -days "$server_days" -extfile openssl.cnf -extensions server -out server.pem
) >"$dir/openssl.log" 2>&1; then
  cat "$dir/openssl.log" >&2
  rm -f "$dir/ca.key"
  exit 1
fi
rm -f "$dir/ca.key" "$dir/server.csr" "$dir/openssl.cnf" "$dir/openssl.log"
chmod 0600 "$dir/server.key"
chmod 0644 "$dir/ca.pem" "$dir/server.pem"
