#!/usr/bin/env bash
# Replaces the service's server certificate in <work> by one that clients must refuse, signed by the
# same test CA:  other-host (issued for another host name) or expired (valid until yesterday).
set -euo pipefail
work=$1 kind=$2
case $kind in
other-host) cn=other.example names="DNS:other.example" days=30 ;;
expired) cn=localhost names="DNS:localhost,IP:127.0.0.1" days=-1 ;;
*) echo "unknown kind: $kind" >&2; exit 2 ;;
esac
cd "$work"
openssl req -new -key server.key -subj "/CN=$cn" -out resign.csr 2>/dev/null
printf '%s\n' "subjectAltName=$names" "basicConstraints=CA:FALSE" "extendedKeyUsage=serverAuth" >resign.ext
openssl x509 -req -in resign.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days "$days" \
    -extfile resign.ext -out server.crt 2>/dev/null
rm -f resign.csr resign.ext ca.srl
