#!/usr/bin/env bash
# The committed images are exactly what vorlan-artgen paints now: runs it into a scratch folder
# and compares every PNG byte for byte with assets/.
#     reproduce.sh ARTGEN ASSETS_DIR SCRATCH_DIR
set -euo pipefail

artgen="$1"
assets="$2"
work="$3"

rm -rf "$work"
mkdir -p "$work"
cp "$assets/BlackOpsOne-Regular.ttf" "$work/"
"$artgen" "$work" > /dev/null

status=0
for name in ring_bg ring_active ring_ptr background drop lens btn_off btn_on; do
    if cmp -s "$assets/$name.png" "$work/$name.png"; then
        echo "$name.png: same bytes"
    else
        echo "$name.png: differs from what vorlan-artgen paints now (regenerate: see README, Art)"
        status=1
    fi
done
exit "$status"
