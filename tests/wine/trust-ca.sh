#!/usr/bin/env bash
# Trusts a test certificate authority in the current Wine prefix only
# ($WINEPREFIX): adds it to the current user's "Root" store, which lives in the
# prefix's registry (HKCU\Software\Microsoft\SystemCertificates\Root). Nothing
# outside the prefix, and no store of the machine, is touched.
# Usage: trust-ca.sh CA.pem
set -euo pipefail
pem=${1:?usage: trust-ca.sh CA.pem}
: "${WINEPREFIX:?WINEPREFIX names the prefix to change}"

reg=$(mktemp --suffix=.reg)
trap 'rm -f "$reg"' EXIT

# A certificate in a registry store is the value "Blob" of a key named by its
# SHA-1 thumbprint; the blob is a list of properties (id, 1, length, bytes), and
# property 32 is the certificate's DER encoding.
openssl x509 -in "$pem" -outform DER | python3 -c '
import hashlib, struct, sys
der = sys.stdin.buffer.read()
thumb = hashlib.sha1(der).hexdigest().upper()
blob = struct.pack("<III", 32, 1, len(der)) + der
hexed = ",".join("%02x" % b for b in blob)
out = open(sys.argv[1], "w", encoding="utf-16", newline="\r\n")
out.write("Windows Registry Editor Version 5.00\n\n")
out.write("[HKEY_CURRENT_USER\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\%s]\n" % thumb)
out.write("\"Blob\"=hex:%s\n" % hexed)
out.close()
' "$reg"

wine reg import "$(winepath -w "$reg")" >/dev/null 2>&1
