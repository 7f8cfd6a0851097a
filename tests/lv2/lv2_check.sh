#!/usr/bin/env bash
# What an LV2 host reads from the bundle: lilv finds the plug-in, its name and latency port, and
# the four parameters with their labels, ranges and defaults.
# usage: lv2_check.sh PATH/TO/VORLAN.lv2
set -euo pipefail

bundle="$(cd "$1" && pwd)"
uri="urn:vorlan:pitch"
export LV2_PATH="$(dirname "$bundle")"
failures=0

check() {
    local what="$1"; shift
    if "$@"; then echo "ok:   $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}

check "lv2ls lists $uri" bash -c "lv2ls 2>/dev/null | grep -qx '$uri'"

info="$(lv2info "$uri" 2>/dev/null)"
check "lv2info names it VORLAN" grep -Eq "^[[:space:]]*Name:[[:space:]]+VORLAN$" <<< "$info"
check "lv2info sees a latency port" grep -Eq "Has latency:[[:space:]]+yes" <<< "$info"
check "lv2info sees two audio inputs and two outputs" \
    test "$(grep -c "lv2core#AudioPort" <<< "$info")" -eq 4

triples="$(sordi "$bundle/dsp.ttl" "file://$bundle/dsp.ttl" 2>/dev/null)"
lv2="http://lv2plug.in/ns/lv2core#"
label="http://www.w3.org/2000/01/rdf-schema#label"

# id, label, minimum, maximum, default
while IFS=, read -r id name minimum maximum default; do
    subject="<$uri:$id>"
    check "$id is labelled \"$name\"" grep -Fq "$subject <$label> \"$name\"" <<< "$triples"
    check "$id ranges $minimum..$maximum, default $default" bash -c '
        t="$1"; s="$2"; l="$3"
        grep -Eq "^$s <${l}minimum> \"?$4\"?(\^\^<[^>]*>)? \.$" <<< "$t" &&
        grep -Eq "^$s <${l}maximum> \"?$5\"?(\^\^<[^>]*>)? \.$" <<< "$t" &&
        grep -Eq "^$s <${l}default> \"?$6\"?(\^\^<[^>]*>)? \.$" <<< "$t"' _ "$triples" "$subject" "$lv2" "$minimum" "$maximum" "$default"
done <<'CASES'
SHIFT,Shift Amount,-12,12,0
DRIFT,Organic Drift,0,1,0
FORMANT,Hold Formants,0,1,0
GLIDE,Glide,0,1,0
CASES

# The single program, as the preset an LV2 host lists: one, labelled.
manifest="$(sordi "$bundle/manifest.ttl" "file://$bundle/manifest.ttl" 2>/dev/null)"
presets="$(grep -F "<http://www.w3.org/1999/02/22-rdf-syntax-ns#type> <http://lv2plug.in/ns/ext/presets#Preset>" <<< "$manifest" | cut -d' ' -f1 || true)"
check "one preset" test "$(grep -c . <<< "$presets")" -eq 1
check "the preset is labelled \"Default\"" grep -Fxq "$presets <$label> \"Default\" ." <<< "$manifest"

if [ "$failures" -eq 0 ]; then echo "all checks passed"; else echo "$failures checks failed"; exit 1; fi
