#!/usr/bin/env bash
# Prepares the Wine prefix of a test run ($WINEPREFIX, already exported with
# HOME, WINEDEBUG and WINEDLLOVERRIDES): creates it, lets keys reach windows
# wherever the pointer is, maps the launcher's fonts to close free faces, and
# trusts the run's test certificate authority in this prefix only.
# Usage: setup-prefix.sh [CERT_DIR]   (without it no authority is trusted)
set -euo pipefail
certs=${1:-}
here=$(cd "$(dirname "$0")" && pwd)

wineboot -i >/dev/null 2>&1
wineserver -w

# With Managed=N keys reach the window wherever the pointer is, and a message
# box closes at once when answered.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1

# "Palatino Linotype" and "Segoe UI" are not on Debian: P052 is metric-compatible
# with the first, Open Sans the closest to the second.
fonts="$WINEPREFIX/drive_c/windows/Fonts"
mkdir -p "$fonts"
cp /usr/share/fonts/opentype/urw-base35/P052-Roman.otf /usr/share/fonts/opentype/urw-base35/P052-Bold.otf "$fonts/"
cp /usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf /usr/share/fonts/truetype/open-sans/OpenSans-Semibold.ttf \
   /usr/share/fonts/truetype/open-sans/OpenSans-Bold.ttf "$fonts/"
# The title bar's buttons are drawn with Marlett.
[ -f /usr/share/wine/fonts/marlett.ttf ] && cp -L /usr/share/wine/fonts/marlett.ttf "$fonts/"
wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Palatino Linotype' /t REG_SZ /d P052 /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Segoe UI' /t REG_SZ /d 'Open Sans' /f >/dev/null 2>&1

if [ -n "$certs" ] && [ -x "$here/trust-ca.sh" ]; then
    "$here/trust-ca.sh" "$certs/ca.pem"
fi

wineserver -k || true
wineserver -w || true
