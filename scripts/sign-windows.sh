#!/usr/bin/env bash
# Signs Windows programs and packages with Authenticode (osslsigncode), in place.
#   NEB_SIGN_PASSWORD=... bash scripts/sign-windows.sh <certificate.pfx> <file>...
# The certificate's password comes from the environment (NEB_SIGN_PASSWORD; empty for a certificate
# without one), never from the command line, where other users of the machine could read it. With
# NEB_SIGN_TIMESTAMP set to a time-stamp server (RFC 3161), each signature is time-stamped, so that it
# stays valid after the certificate expires.
set -euo pipefail
pfx=${1:?the certificate file (.pfx)}
shift
for file in "$@"; do
    args=(sign -pkcs12 "$pfx" -readpass - -h sha256 -n "NEB Updater" -in "$file" -out "$file.signed")
    if [[ -n ${NEB_SIGN_TIMESTAMP:-} ]]; then
        args+=(-ts "$NEB_SIGN_TIMESTAMP")
    fi
    if ! printf '%s' "${NEB_SIGN_PASSWORD:-}" | osslsigncode "${args[@]}" >/dev/null; then
        rm -f "$file.signed"
        echo "sign-windows.sh: $file could not be signed" >&2
        exit 1
    fi
    mv "$file.signed" "$file"
done
