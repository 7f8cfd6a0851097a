#!/usr/bin/env bash
# Command-line tests for vorlan-render.
#
#   cli_cases.sh PATH/TO/vorlan-render WORK_DIR
#
# Needs sox/soxi and python3 (standard library only). WORK_DIR is emptied first. Prints one line
# per case and exits 1 if any case failed.
set -u

if [ $# -ne 2 ]; then
    echo "usage: $0 PATH/TO/vorlan-render WORK_DIR" >&2
    exit 2
fi

tool="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
work="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
analysis=(python3 "$here/wav_analysis.py")

for needed in sox soxi python3 cmp; do
    if ! command -v "$needed" > /dev/null; then
        echo "cli_cases: '$needed' is not installed" >&2
        exit 2
    fi
done
if [ ! -x "$tool" ]; then
    echo "cli_cases: no executable at $1" >&2
    exit 2
fi

rm -rf "$work"
mkdir -p "$work"
work="$(cd "$work" && pwd)"
fixtures="$work/fixtures"
mkdir -p "$fixtures"

failures=0
case_failed=0

fail()
{
    echo "FAIL $current: $*"
    case_failed=1
}

begin()
{
    current="$1"
    case_failed=0
    out="$work/cases/$current"
    mkdir -p "$out"
}

finish()
{
    # Nothing half-written may stay behind: no hidden temporary files anywhere we wrote.
    local leftovers
    leftovers="$(find "$out" "$fixtures" -name '.*' -type f 2> /dev/null)"
    [ -z "$leftovers" ] || fail "temporary files left behind: $leftovers"

    if [ "$case_failed" -eq 0 ]; then
        echo "ok   $current"
    else
        failures=$((failures + 1))
    fi
}

# run ARGS...: runs the tool in the case directory; sets rc, and stdout/stderr in files.
run()
{
    (cd "$out" && "$tool" "$@" > "$out/stdout.txt" 2> "$out/stderr.txt")
    rc=$?
}

trim()
{
    local text="${1#"${1%%[![:space:]]*}"}"
    printf '%s' "${text%"${text##*[![:space:]]}"}"
}

# Replaces @F@ (fixtures) and @O@ (this case's directory) in one word.
expand()
{
    local word="${1//@F@/$fixtures}"
    printf '%s' "${word//@O@/$out}"
}

#-------------------------------------------------------------------------------------------------
# Inputs.
sox -n -r 48000 -b 24 -c 1 "$fixtures/mono48.wav" synth 1 sine 440 vol 0.5
sox -n -r 44100 -b 16 -c 2 "$fixtures/stereo44.wav" synth 1 sine 440 sine 330 vol 0.5
sox -n -r 48000 -e floating-point -b 32 -c 2 "$fixtures/float48.wav" synth 1 sine 440 sine 330 vol 0.5
sox "$fixtures/mono48.wav" "$fixtures/mono48.aiff"
sox "$fixtures/mono48.wav" "$fixtures/mono48.flac"
sox -n -r 48000 -b 16 -c 3 "$fixtures/three.wav" synth 0.2 sine 300 vol 0.5
sox -n -r 48000 -b 16 -c 1 "$fixtures/long.wav" synth 12 sine 300 vol 0.5
head -c 30 "$fixtures/mono48.wav" > "$fixtures/truncated.wav"
echo "this is not audio" > "$fixtures/notaudio.wav"
: > "$fixtures/empty.wav"
"${analysis[@]}" clicks "$fixtures/clicks.wav" 48000 1 0.25:0.5 0.5:-0.4 0.8:0.3

if "$tool" --help | grep -q '\.flac'; then
    flac_available=1
else
    flac_available=0
fi

#-------------------------------------------------------------------------------------------------
# Failures and warnings: each must print exactly one line on stderr, starting "vorlan-render: ".
#
# name | exit code | where:what the output must contain | what must hold of a file afterwards | arguments
#   absent PATH: the file must not exist
#   kept PATH:   the file is created before the run and must be unchanged after it
#   made PATH:   the file must exist
error_cases="
no-arguments             | 2 | err:missing input and output | - |
only-input               | 2 | err:missing output file      | - | @F@/mono48.wav
three-files              | 2 | err:unexpected argument 'x'  | absent @O@/out.wav | @F@/mono48.wav @O@/out.wav x
unknown-option           | 2 | err:unknown option '--pitch' | absent @O@/out.wav | --pitch 3 @F@/mono48.wav @O@/out.wav
toggle-given-a-value     | 2 | err:'--formant' takes no value | absent @O@/out.wav | --formant=on @F@/mono48.wav @O@/out.wav
shift-missing-value      | 2 | err:'--shift' needs a value  | absent @O@/out.wav | @F@/mono48.wav @O@/out.wav --shift
shift-word               | 2 | err:--shift needs a number   | absent @O@/out.wav | --shift up @F@/mono48.wav @O@/out.wav
shift-with-unit          | 2 | err:--shift needs a number   | absent @O@/out.wav | --shift 3st @F@/mono48.wav @O@/out.wav
shift-not-finite         | 2 | err:--shift needs a number   | absent @O@/out.wav | --shift nan @F@/mono48.wav @O@/out.wav
shift-exponent           | 2 | err:--shift needs a number   | absent @O@/out.wav | --shift 1e1 @F@/mono48.wav @O@/out.wav
shift-two-points         | 2 | err:--shift needs a number   | absent @O@/out.wav | --shift=1.2.3 @F@/mono48.wav @O@/out.wav
block-zero               | 2 | err:--block must be between 1 and 65536 | absent @O@/out.wav | --block 0 @F@/mono48.wav @O@/out.wav
block-too-large          | 2 | err:--block must be between 1 and 65536 | absent @O@/out.wav | --block 65537 @F@/mono48.wav @O@/out.wav
block-negative           | 2 | err:--block must be between 1 and 65536 | absent @O@/out.wav | --block -64 @F@/mono48.wav @O@/out.wav
block-fraction           | 2 | err:--block needs a whole number | absent @O@/out.wav | --block 1.5 @F@/mono48.wav @O@/out.wav
block-word               | 2 | err:--block needs a whole number | absent @O@/out.wav | --block=big @F@/mono48.wav @O@/out.wav
output-unknown-extension | 2 | err:unsupported output format | absent @O@/out.mp3 | @F@/mono48.wav @O@/out.mp3
output-no-extension      | 2 | err:unsupported output format | absent @O@/out | @F@/mono48.wav @O@/out
demo-with-files          | 2 | err:--demo takes one directory | absent @O@/demo | --demo @O@/demo @F@/mono48.wav
demo-with-shift          | 2 | err:leave out --shift        | absent @O@/demo | --demo @O@/demo --shift 3
input-missing            | 1 | err:no such file             | absent @O@/out.wav | @F@/nothing.wav @O@/out.wav
input-directory          | 1 | err:is a directory           | absent @O@/out.wav | @F@ @O@/out.wav
input-empty              | 1 | err:the file is empty        | absent @O@/out.wav | @F@/empty.wav @O@/out.wav
input-not-audio          | 1 | err:or damaged               | absent @O@/out.wav | @F@/notaudio.wav @O@/out.wav
input-truncated          | 1 | err:or damaged               | absent @O@/out.wav | @F@/truncated.wav @O@/out.wav
input-three-channels     | 1 | err:3 channels; only mono and stereo | absent @O@/out.wav | @F@/three.wav @O@/out.wav
output-directory-missing | 1 | err:does not exist           | absent @O@/missing/out.wav | @F@/mono48.wav @O@/missing/out.wav
output-parent-is-a-file  | 1 | err:is not a directory       | - | @F@/mono48.wav @F@/notaudio.wav/out.wav
output-is-a-directory    | 1 | err:is a directory           | - | @F@/mono48.wav @O@
output-kept-on-bad-input | 1 | err:no such file             | kept @O@/out.wav | @F@/nothing.wav @O@/out.wav
output-kept-on-bad-usage | 2 | err:--block must be between  | kept @O@/out.wav | --block 0 @F@/mono48.wav @O@/out.wav
output-kept-on-3-channels| 1 | err:3 channels               | kept @O@/out.wav | @F@/three.wav @O@/out.wav
demo-directory-is-a-file | 1 | err:cannot create directory  | - | --demo @F@/notaudio.wav
help                     | 0 | out:Usage: vorlan-render     | - | --help
help-short               | 0 | out:--keep-latency           | - | -h
shift-clamped-up         | 0 | err:outside -12..+12; using +12 | made @O@/out.wav | --shift 20 @F@/mono48.wav @O@/out.wav
shift-clamped-down       | 0 | err:outside -12..+12; using -12 | made @O@/out.wav | --shift=-30.5 @F@/mono48.wav @O@/out.wav
"

if [ "$flac_available" -eq 1 ]; then
    error_cases+="
flac-input               | 0 | - | made @O@/out.wav  | @F@/mono48.flac @O@/out.wav
flac-output              | 0 | - | made @O@/out.flac | @F@/mono48.wav @O@/out.flac
"
else
    error_cases+="
flac-input               | 1 | err:FLAC is not available    | absent @O@/out.wav  | @F@/mono48.flac @O@/out.wav
flac-output              | 2 | err:FLAC is not available    | absent @O@/out.flac | @F@/mono48.wav @O@/out.flac
"
fi

sentinel="contents from before the run"

while IFS='|' read -r name code expect after args; do
    name="$(trim "$name")"
    [ -n "$name" ] || continue
    begin "$name"
    code="$(trim "$code")"
    expect="$(trim "$expect")"
    read -r check check_path <<< "$after"
    check_path="$(expand "${check_path:-}")"

    if [ "$check" = "kept" ]; then
        printf '%s' "$sentinel" > "$check_path"
    fi

    argv=()
    for word in $args; do
        argv+=("$(expand "$word")")
    done
    run "${argv[@]}"

    [ "$rc" -eq "$code" ] || fail "exit code $rc, expected $code ($(head -c 300 "$out/stderr.txt"))"

    case "$expect" in
        err:*) grep -qF -- "${expect#err:}" "$out/stderr.txt" || fail "stderr lacks '${expect#err:}': $(cat "$out/stderr.txt")" ;;
        out:*) grep -qF -- "${expect#out:}" "$out/stdout.txt" || fail "stdout lacks '${expect#out:}'" ;;
    esac

    if [ "$rc" -ne 0 ] || [ "${expect%%:*}" = "err" ]; then
        lines="$(wc -l < "$out/stderr.txt")"
        [ "$lines" -eq 1 ] || fail "stderr has $lines lines, expected 1: $(cat "$out/stderr.txt")"
        head -n 1 "$out/stderr.txt" | grep -q '^vorlan-render: ' || fail "stderr does not start with 'vorlan-render: '"
    else
        [ ! -s "$out/stderr.txt" ] || fail "unexpected stderr: $(cat "$out/stderr.txt")"
    fi
    if [ "$rc" -ne 0 ] && [ -s "$out/stdout.txt" ]; then
        fail "unexpected stdout on failure: $(cat "$out/stdout.txt")"
    fi

    case "$check" in
        absent) [ ! -e "$check_path" ] || fail "$check_path exists" ;;
        made)   [ -s "$check_path" ] || fail "$check_path was not written" ;;
        kept)   [ "$(cat "$check_path")" = "$sentinel" ] || fail "$check_path was changed" ;;
    esac
    finish
done <<< "$error_cases"

#-------------------------------------------------------------------------------------------------
# A write that fails part way (here: a file size limit, with SIGXFSZ ignored so write() fails
# instead of the process being killed) leaves OUT as it was and no temporary file. The 1 s mono
# 24-bit output needs about 141 KiB.
#
# name | file size limit in KiB | expected exit code | what stderr must contain
write_cases="
write-fails-early        | 50  | 1 | cannot write
write-fails-near-the-end | 140 | 1 | cannot write
write-fits               | 200 | 0 |
"

while IFS='|' read -r name limit code expect; do
    name="$(trim "$name")"
    [ -n "$name" ] || continue
    begin "$name"
    limit="$(trim "$limit")"
    code="$(trim "$code")"
    expect="$(trim "$expect")"
    printf '%s' "$sentinel" > "$out/out.wav"

    (cd "$out" && ulimit -f "$limit" && trap '' XFSZ \
        && exec "$tool" --shift 7 "$fixtures/mono48.wav" "$out/out.wav" > "$out/stdout.txt" 2> "$out/stderr.txt")
    rc=$?

    [ "$rc" -eq "$code" ] || fail "exit code $rc, expected $code ($(cat "$out/stderr.txt"))"
    if [ "$code" -eq 0 ]; then
        [ "$(soxi -s "$out/out.wav" 2> /dev/null)" = 48000 ] || fail "OUT was not replaced by the rendering"
    else
        grep -qF -- "$expect" "$out/stderr.txt" || fail "stderr lacks '$expect': $(cat "$out/stderr.txt")"
        [ "$(cat "$out/out.wav")" = "$sentinel" ] || fail "OUT was changed by a failed write"
    fi
    finish
done <<< "$write_cases"

#-------------------------------------------------------------------------------------------------
# Renderings of sine tones: OUT has IN's length, rate and channels, 24 bits, in the format of its
# extension, and each channel is a single sinusoid at the transposed frequency.
#
# name | input | arguments | output extension (soxi type) | expected Hz per channel
tone_cases="
mono-up-octave         | mono48.wav   | --shift 12                | wav  | 880
mono-unshifted         | mono48.wav   |                           | wav  | 440
mono-up-fifth-formant  | mono48.wav   | --shift 7 --formant       | wav  | 659.255
mono-fractional-shift  | mono48.wav   | --shift=2.5               | wav  | 508.355
stereo-up-octave       | stereo44.wav | --shift 12                | wav  | 880 660
stereo-down-octave     | stereo44.wav | --shift -12 --block 100   | wav  | 220 165
float-input-down-fifth | float48.wav  | --shift -7 --formant      | wav  | 293.665 220.249
aiff-down-fourth       | mono48.aiff  | --shift -5                | aiff | 329.628
wav-to-aiff            | mono48.wav   | --shift 5                 | aiff | 587.330
"
if [ "$flac_available" -eq 1 ]; then
    tone_cases+="
flac-to-flac           | mono48.flac  | --shift 12                | flac | 880
"
fi

while IFS='|' read -r name input args extension tones; do
    name="$(trim "$name")"
    [ -n "$name" ] || continue
    begin "$name"
    input="$fixtures/$(trim "$input")"
    extension="$(trim "$extension")"
    output="$out/out.$extension"

    # shellcheck disable=SC2086 # the arguments are words
    run $args "$input" "$output"
    if [ "$rc" -ne 0 ]; then
        fail "exit code $rc: $(cat "$out/stderr.txt")"
    else
        [ ! -s "$out/stderr.txt" ] || fail "unexpected stderr: $(cat "$out/stderr.txt")"
        for field in s r c; do
            [ "$(soxi -"$field" "$output")" = "$(soxi -"$field" "$input")" ] \
                || fail "soxi -$field: $(soxi -"$field" "$output"), input has $(soxi -"$field" "$input")"
        done
        [ "$(soxi -b "$output")" = 24 ] || fail "$(soxi -b "$output") bits, expected 24"
        [ "$(soxi -t "$output")" = "$extension" ] || fail "file type $(soxi -t "$output"), expected $extension"
        # shellcheck disable=SC2086 # one frequency per channel
        "${analysis[@]}" tone "$output" $tones > "$out/tone.txt" || fail "$(cat "$out/tone.txt")"
    fi
    finish
done <<< "$tone_cases"

#-------------------------------------------------------------------------------------------------
# Timing, on clicks at shift 0 (where the processor is transparent). Aligned: OUT has IN's length,
# the correlation peaks at lag 0 (within a sample) and the samples match IN's. With
# --keep-latency: OUT is longer by the latency and the peak sits at exactly that lag.
#
# name | arguments | expected lag (0, or "latency")
timing_cases="
aligned-default       |                              | 0
aligned-block-1       | --block 1                    | 0
aligned-block-odd     | --block 333                  | 0
aligned-block-whole   | --block 65536                | 0
latency-kept          | --keep-latency               | latency
latency-kept-block-7  | --keep-latency --block 7     | latency
"

while IFS='|' read -r name args expected; do
    name="$(trim "$name")"
    [ -n "$name" ] || continue
    begin "$name"
    expected="$(trim "$expected")"
    input="$fixtures/clicks.wav"

    # shellcheck disable=SC2086 # the arguments are words
    run $args "$input" "$out/out.wav"
    if [ "$rc" -ne 0 ]; then
        fail "exit code $rc: $(cat "$out/stderr.txt")"
    else
        in_length="$(soxi -s "$input")"
        out_length="$(soxi -s "$out/out.wav")"
        if [ "$expected" = "latency" ]; then
            latency=$((out_length - in_length))
            [ "$latency" -gt 0 ] || fail "OUT has $out_length samples, no more than IN's $in_length"
            lag="$("${analysis[@]}" lag "$input" "$out/out.wav" $((latency + 200)))"
            [ "$lag" -eq "$latency" ] || fail "correlation peak at lag $lag, expected the latency $latency"
        else
            [ "$out_length" -eq "$in_length" ] || fail "OUT has $out_length samples, IN $in_length"
            lag="$("${analysis[@]}" lag "$input" "$out/out.wav" 200)"
            if [ "$lag" -lt -1 ] || [ "$lag" -gt 1 ]; then
                fail "correlation peak at lag $lag, expected 0"
            fi
            difference="$("${analysis[@]}" difference "$input" "$out/out.wav" 0)"
            python3 -c "import sys; sys.exit(0 if float('$difference') <= 1e-4 else 1)" \
                || fail "OUT differs from IN by up to $difference"
        fi
    fi
    finish
done <<< "$timing_cases"

#-------------------------------------------------------------------------------------------------
# The host block size must not change the result: every size gives the same file as the default.
#
# name | input | arguments | block sizes
block_cases="
blocks-mono-up-octave       | mono48.wav   | --shift 12          | 1 7 4096 65536
blocks-stereo-formant-down  | stereo44.wav | --shift -5 --formant | 1 100 1023
"

while IFS='|' read -r name input args blocks; do
    name="$(trim "$name")"
    [ -n "$name" ] || continue
    begin "$name"
    input="$fixtures/$(trim "$input")"

    # shellcheck disable=SC2086 # the arguments are words
    run $args "$input" "$out/reference.wav"
    [ "$rc" -eq 0 ] || fail "default block size: exit code $rc: $(cat "$out/stderr.txt")"
    for block in $blocks; do
        # shellcheck disable=SC2086 # the arguments are words
        run $args --block "$block" "$input" "$out/block$block.wav"
        if [ "$rc" -ne 0 ]; then
            fail "--block $block: exit code $rc: $(cat "$out/stderr.txt")"
        elif ! cmp -s "$out/reference.wav" "$out/block$block.wav"; then
            fail "--block $block gives a different file from the default block size"
        fi
    done
    finish
done <<< "$block_cases"

#-------------------------------------------------------------------------------------------------
# The progress bar: only for long files, and only when stderr is a terminal (`script` gives the
# tool a pseudo-terminal).
#
# name | input | terminal (yes/no) | bar expected (yes/no)
progress_cases="
progress-long-terminal     | long.wav   | yes | yes
progress-short-terminal    | mono48.wav | yes | no
progress-long-redirected   | long.wav   | no  | no
"

while IFS='|' read -r name input terminal bar; do
    name="$(trim "$name")"
    [ -n "$name" ] || continue
    begin "$name"
    input="$fixtures/$(trim "$input")"
    terminal="$(trim "$terminal")"
    bar="$(trim "$bar")"

    if [ "$terminal" = "yes" ]; then
        if ! command -v script > /dev/null; then
            echo "skip $current: 'script' is not installed"
            continue
        fi
        command_line="$(printf '%q ' "$tool" --shift 3 "$input" "$out/out.wav")"
        script -qefc "$command_line" /dev/null > "$out/terminal.txt" 2>&1 < /dev/null
        rc=$?
        shown="$(grep -c '100%' "$out/terminal.txt")"
    else
        run --shift 3 "$input" "$out/out.wav"
        shown="$(grep -c '%' "$out/stderr.txt")"
        [ ! -s "$out/stderr.txt" ] || fail "stderr is not a terminal but has output: $(head -c 200 "$out/stderr.txt")"
    fi

    [ "$rc" -eq 0 ] || fail "exit code $rc"
    [ -s "$out/out.wav" ] || fail "no output written"
    if [ "$bar" = "yes" ]; then
        [ "$shown" -gt 0 ] || fail "no progress bar reaching 100%"
    else
        [ "$shown" -eq 0 ] || fail "a progress bar was shown"
    fi
    finish
done <<< "$progress_cases"

#-------------------------------------------------------------------------------------------------
# The demo: every file it reports exists, every file it made is reported, the renderings line up
# with the phrase, and the pictures are PNGs.
begin demo
run --demo "$out/demo"
if [ "$rc" -ne 0 ]; then
    fail "exit code $rc: $(cat "$out/stderr.txt")"
else
    [ ! -s "$out/stderr.txt" ] || fail "unexpected stderr: $(cat "$out/stderr.txt")"
    sed -n 's/^wrote //p' "$out/stdout.txt" | sort > "$out/reported.txt"
    find "$out/demo" -type f | sort > "$out/made.txt"
    cmp -s "$out/reported.txt" "$out/made.txt" || fail "reported and written files differ: $(diff "$out/reported.txt" "$out/made.txt" | head -5)"
    grep -qv '^wrote ' "$out/stdout.txt" && fail "stdout has lines other than 'wrote FILE'"

    phrase="$out/demo/input.wav"
    [ "$(soxi -r "$phrase")" = 48000 ] || fail "the phrase is not at 48 kHz"
    for expected in "$phrase" "$out/demo/shift_+7_formant_on.wav" "$out/demo/shift_-12_formant_off.png"; do
        grep -qxF "$expected" "$out/reported.txt" || fail "$(basename "$expected") was not written"
    done
    while read -r file; do
        case "$file" in
            *.wav)
                [ "$(soxi -s "$file")" = "$(soxi -s "$phrase")" ] || fail "$(basename "$file") does not have the phrase's length" ;;
            *.png)
                [ "$(head -c 4 "$file" | tail -c 3)" = "PNG" ] || fail "$(basename "$file") is not a PNG" ;;
            *)
                fail "unexpected file $(basename "$file")" ;;
        esac
    done < "$out/made.txt"
fi
finish

#-------------------------------------------------------------------------------------------------
if [ "$failures" -ne 0 ]; then
    echo "$failures case(s) failed"
    exit 1
fi
echo "all cases passed"
