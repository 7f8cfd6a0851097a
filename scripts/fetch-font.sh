#!/usr/bin/env bash
# Fetches the brand typeface, Black Ops One Regular (SIL Open Font License 1.1), from the npm
# package @fontsource/black-ops-one, converts its Latin WOFF to TrueType and writes
# assets/BlackOpsOne-Regular.ttf and the licence text assets/BlackOpsOne-OFL.txt.
# The results are committed; the build never runs this. Needs npm and python3 with fontTools
# (Debian: python3-fonttools, installed by scripts/setup.sh).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

package="@fontsource/black-ops-one"
version="5.3.0"
assets="$here/assets"

# Debian's python3 carries fontTools; a python3 earlier on the PATH may not.
python=""
for candidate in /usr/bin/python3 python3; do
    if command -v "$candidate" > /dev/null && "$candidate" -c "import fontTools" 2> /dev/null; then
        python="$candidate"
        break
    fi
done
if [ -z "$python" ]; then
    echo "fetch-font: no python3 with fontTools found (apt-get install python3-fonttools)" >&2
    exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "$package@$version" > /dev/null)
tar -xzf "$work"/*.tgz -C "$work"

woff="$work/package/files/black-ops-one-latin-400-normal.woff"
if [ ! -f "$woff" ]; then
    echo "fetch-font: $woff not in the package" >&2
    exit 1
fi

mkdir -p "$assets"
# No timestamp recalculation, so the same input always gives the same bytes.
"$python" - "$woff" "$assets/BlackOpsOne-Regular.ttf" <<'PY'
import sys
from fontTools.ttLib import TTFont

font = TTFont(sys.argv[1], recalcTimestamp=False)
font.flavor = None
font.save(sys.argv[2], reorderTables=True)
PY
cp "$work/package/LICENSE" "$assets/BlackOpsOne-OFL.txt"

echo "fetch-font: wrote $assets/BlackOpsOne-Regular.ttf and $assets/BlackOpsOne-OFL.txt"
