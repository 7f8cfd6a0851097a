#!/usr/bin/env bash
# The bundle's generated TTL (manifest.ttl, dsp.ttl, ui.ttl) through lv2_validate, which checks it
# with sord_validate against the LV2 vocabularies installed in /usr/lib/lv2. JUCE's generator has
# known findings, written down in validate-baseline.txt; any finding not there fails.
# usage: lv2_validate.sh PATH/TO/VORLAN.lv2 PATH/TO/validate-baseline.txt
set -euo pipefail

bundle="$(cd "$1" && pwd)"
baseline="$2"
lv2dir="/usr/lib/lv2"   # where lv2_validate reads the vocabularies from

for tool in lv2_validate sord_validate timeout; do
    command -v "$tool" > /dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
done
for file in manifest.ttl dsp.ttl ui.ttl; do
    [ -s "$bundle/$file" ] || { echo "FAIL: $bundle/$file is missing or empty"; exit 1; }
done
[ -r "$baseline" ] || { echo "FAIL: no baseline at $baseline"; exit 1; }

# lv2_validate exits non-zero whenever it finds anything; the findings decide, not its status.
output="$(cd "$bundle" && timeout -k 3 30 lv2_validate manifest.ttl dsp.ttl ui.ttl 2>&1)" || true

# One line per finding: sord_validate prints the message, then subject, predicate and object on
# indented lines of their own. Blank node ids (which change with every edit of the TTL) become
# _:b, and paths become BUNDLE/ and LV2DIR/, so the lines do not depend on where we built.
findings="$(awk -v bundle="$bundle" -v lv2dir="$lv2dir" '
    function norm(s) {
        gsub("file://" bundle, "BUNDLE", s); gsub(bundle, "BUNDLE", s)
        gsub(lv2dir, "LV2DIR", s)
        if (s ~ /^b[0-9]+$/) s = "_:b"
        return s
    }
    function flush() { if (record != "") print record; record = "" }
    /^(error|warning): / { flush(); record = norm($0); next }
    /^[[:space:]]+[^[:space:]]/ && record != "" { sub(/^[[:space:]]+/, ""); record = record " | " norm($0); next }
    /^[[:space:]]*$/ { next }
    /^Found [0-9]+ errors? among/ { flush(); next }
    # lv2_validate lists files this lv2-dev no longer ships; only our own files matter here.
    /^Skipping file / && index($0, lv2dir "/") { flush(); next }
    { flush(); print norm($0) }
    END { flush() }' <<< "$output")"

summary="$(grep -Eo "^Found [0-9]+ errors? among [0-9]+ files" <<< "$output" || true)"
if [ -z "$summary" ]; then
    echo "FAIL: lv2_validate did not finish; it printed:"; echo "$output"; exit 1
fi
reported="$(awk '{ print $2 }' <<< "$summary")"
files="$(awk '{ print $5 }' <<< "$summary")"

known="$(grep -v -e '^#' -e '^[[:space:]]*$' "$baseline" || true)"
total=0 matched=0 new=0
while IFS= read -r finding; do
    [ -n "$finding" ] || continue
    total=$((total + 1))
    if grep -Fxq -- "$finding" <<< "$known"; then
        matched=$((matched + 1))
    else
        new=$((new + 1))
        echo "NEW:  $finding"
    fi
done <<< "$findings"

stale=0
while IFS= read -r entry; do
    [ -n "$entry" ] || continue
    if ! grep -Fxq -- "$entry" <<< "$findings"; then
        stale=$((stale + 1))
        echo "gone: $entry"
    fi
done <<< "$known"

echo "lv2_validate checked $files files: $total findings, $matched in the baseline, $new new;" \
     "$stale baseline entries no longer found"

status=0
# sord_validate counts its own errors: a different count means a finding we failed to read.
errors_read="$(grep -c '^error: .* | ' <<< "$findings" || true)"
if [ "$errors_read" -ne "$reported" ]; then
    echo "FAIL: lv2_validate reports $reported errors, $errors_read were read"; status=1
fi
if [ "$new" -gt 0 ]; then
    echo "FAIL: $new findings not in $(basename "$baseline")"; status=1
fi
if [ "$status" -eq 0 ]; then echo "all checks passed"; fi
exit "$status"
