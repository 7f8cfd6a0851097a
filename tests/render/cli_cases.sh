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

# A rendering against its input: the same length, rate and channels, 24-bit, the input's file
# type, and one tone per channel at the given frequencies. OUTPUT INPUT EXTENSION LABEL FREQUENCY...
check_rendering() {
    local output=$1 input=$2 extension=$3 label=$4
    shift 4
    for field in s r c; do
        [ "$(soxi -"$field" "$output")" = "$(soxi -"$field" "$input")" ] \
            || fail "${label}soxi -$field: $(soxi -"$field" "$output"), input has $(soxi -"$field" "$input")"
    done
    [ "$(soxi -b "$output")" = 24 ] || fail "${label}$(soxi -b "$output") bits, expected 24"
    [ "$(soxi -t "$output")" = "$extension" ] || fail "${label}file type $(soxi -t "$output"), expected $extension"
    "${analysis[@]}" tone "$output" "$@" > "$out/tone.txt" || fail "$(cat "$out/tone.txt")"
}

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
mkdir -p "$fixtures/other"
cp "$fixtures/mono48.wav" "$fixtures/other/mono48.wav"

# The renderer compiles JUCE's FLAC codec itself (the plug-in leaves it out): it must be there.
begin flac-available
if grep -q '\.flac' <<< "$("$tool" --help)"; then
    flac_available=1
else
    flac_available=0
    fail "--help lists .flac"
fi
finish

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
batch-without-folder     | 2 | err:missing output folder    | - | --shift 0,7 @F@/mono48.wav
batch-without-anything   | 2 | err:missing input files and output folder | - | --shift -12:12
batch-list-empty-entry   | 2 | err:has an empty entry       | absent @O@/batch | --shift 1,,2 @F@/mono48.wav @O@/batch
batch-list-trailing-comma| 2 | err:has an empty entry       | absent @O@/batch | --shift 7, @F@/mono48.wav @O@/batch
batch-list-word          | 2 | err:not 'up' in '1,up'       | absent @O@/batch | --shift 1,up @F@/mono48.wav @O@/batch
batch-list-exponent      | 2 | err:not '1e1'                | absent @O@/batch | --shift=0,1e1 @F@/mono48.wav @O@/batch
batch-list-same-step     | 2 | err:gives +7 more than once  | absent @O@/batch | --shift 7,7.01 @F@/mono48.wav @O@/batch
batch-range-overlaps     | 2 | err:gives -3 more than once  | absent @O@/batch | --shift -5:0,-3 @F@/mono48.wav @O@/batch
batch-range-beyond-12    | 2 | err:whole semitones within -12..12 | absent @O@/batch | --shift -13:0 @F@/mono48.wav @O@/batch
batch-range-fraction     | 2 | err:whole semitones within -12..12 | absent @O@/batch | --shift 0:1.5 @F@/mono48.wav @O@/batch
batch-range-open         | 2 | err:whole semitones within -12..12 | absent @O@/batch | --shift 3: @F@/mono48.wav @O@/batch
batch-range-three-ends   | 2 | err:whole semitones within -12..12 | absent @O@/batch | --shift 1:2:3 @F@/mono48.wav @O@/batch
batch-same-name          | 2 | err:would both be written to | absent @O@/batch | @F@/mono48.wav @F@/other/mono48.wav @O@/batch
batch-same-input-twice   | 2 | err:is given twice           | absent @O@/batch | --shift 0,7 @F@/mono48.wav @F@/mono48.wav @O@/batch
batch-over-an-input      | 2 | err:would be written over an input | kept @O@/mono48_shift+07.00.wav | --shift 0,7 @F@/mono48.wav @O@/mono48_shift+07.00.wav @O@
batch-folder-is-a-file   | 1 | err:a file has that name     | - | --shift 0,7 @F@/mono48.wav @F@/notaudio.wav
batch-folder-under-a-file| 1 | err:is not a directory       | - | --shift 0,7 @F@/mono48.wav @F@/notaudio.wav/batch/deeper
batch-clamped-in-a-list  | 0 | err:outside -12..+12; using +12 | made @O@/batch/mono48_shift+12.00.wav | --shift 0,20 @F@/mono48.wav @O@/batch
batch-folder-made-deep   | 0 | - | made @O@/a/b/mono48_shift+00.00.wav | @F@/mono48.wav @F@/stereo44.wav @O@/a/b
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
        # shellcheck disable=SC2086 # one frequency per channel
        check_rendering "$output" "$input" "$extension" "" $tones
    fi
    finish
done <<< "$tone_cases"

#-------------------------------------------------------------------------------------------------
# Batches: every input at every shift into a folder. The folder holds exactly the files named
# (no others, nothing half-written), each with its input's length, rate, channels and format at
# 24 bits, a single sinusoid per channel at the transposed frequency, and the very same samples as
# the single-file form gives at that shift (so renderings side by side do not disturb each other).
# The stderr column lists what stderr must contain, separated by ';' ("-": stderr stays empty).
#
# name | other options | --shift ("-": none) | inputs | exit code | stderr | files: NAME=HZ[/HZ] (Hz per channel)
batch_cases="
batch-two-inputs-three-shifts | -         | -5,0,7     | mono48.wav stereo44.wav | 0 | - | mono48_shift-05.00.wav=329.628 mono48_shift+00.00.wav=440 mono48_shift+07.00.wav=659.255 stereo44_shift-05.00.wav=329.628/247.221 stereo44_shift+00.00.wav=440/330 stereo44_shift+07.00.wav=659.255/494.417
batch-unreadable-among-good   | -         | 12         | mono48.wav notaudio.wav stereo44.wav | 1 | notaudio.wav': not a WAV;1 of 3 files were not written | mono48_shift+12.00.wav=880 stereo44_shift+12.00.wav=880/660
batch-missing-among-good      | -         | -          | mono48.wav nothing.wav float48.wav | 1 | nothing.wav': no such file;1 of 3 files were not written | mono48_shift+00.00.wav=440 float48_shift+00.00.wav=440/330
batch-range-formant-aiff      | --formant | -1:1       | mono48.aiff | 0 | - | mono48_shift-01.00.aiff=415.305 mono48_shift+00.00.aiff=440 mono48_shift+01.00.aiff=466.164
batch-descending-and-steps    | --block 100 | 2:1,-0.5,2.51 | mono48.wav | 0 | - | mono48_shift+02.00.wav=493.883 mono48_shift+01.00.wav=466.164 mono48_shift-00.50.wav=427.474 mono48_shift+02.50.wav=508.355
batch-one-stem-two-formats    | -         | 0,-12      | mono48.wav mono48.aiff | 0 | - | mono48_shift+00.00.wav=440 mono48_shift-12.00.wav=220 mono48_shift+00.00.aiff=440 mono48_shift-12.00.aiff=220
"

while IFS='|' read -r name options shifts inputs code expect files; do
    name="$(trim "$name")"
    [ -n "$name" ] || continue
    begin "$name"
    options="$(trim "$options")"
    [ "$options" != "-" ] || options=""
    shifts="$(trim "$shifts")"
    code="$(trim "$code")"
    expect="$(trim "$expect")"
    folder="$out/batch"

    argv=()
    [ "$shifts" = "-" ] || argv+=(--shift "$shifts")
    for input in $inputs; do
        argv+=("$fixtures/$input")
    done
    # shellcheck disable=SC2086 # the options are words
    run $options "${argv[@]}" "$folder"

    [ "$rc" -eq "$code" ] || fail "exit code $rc, expected $code ($(head -c 300 "$out/stderr.txt"))"
    [ ! -s "$out/stdout.txt" ] || fail "unexpected stdout: $(cat "$out/stdout.txt")"
    if [ "$expect" = "-" ]; then
        [ ! -s "$out/stderr.txt" ] || fail "unexpected stderr: $(cat "$out/stderr.txt")"
    else
        IFS=';' read -ra wanted <<< "$expect"
        for text in "${wanted[@]}"; do
            grep -qF -- "$text" "$out/stderr.txt" || fail "stderr lacks '$text': $(cat "$out/stderr.txt")"
        done
        [ "$(grep -vc '^vorlan-render: ' "$out/stderr.txt")" -eq 0 ] || fail "a stderr line does not start with 'vorlan-render: '"
    fi

    expected_names=()
    for file in $files; do
        expected_names+=("${file%%=*}")
    done
    made="$(cd "$folder" 2> /dev/null && find . -mindepth 1 | sed 's|^\./||' | sort)"
    listed="$(printf '%s\n' "${expected_names[@]}" | sort)"
    [ "$made" = "$listed" ] || fail "the folder holds [$(echo $made)], expected [$(echo $listed)]"

    for file in $files; do
        output="$folder/${file%%=*}"
        [ -s "$output" ] || continue
        tones="${file#*=}"
        base="$(basename "$output")"
        extension="${base##*.}"
        input="$fixtures/${base%_shift*}.$extension"
        tag="${base##*_shift}"
        tag="${tag%.*}"
        # shellcheck disable=SC2086 # one frequency per channel
        check_rendering "$output" "$input" "$extension" "$base: " ${tones//\// }

        # shellcheck disable=SC2086 # the options are words
        run $options --shift "$tag" "$input" "$out/single.$extension"
        if [ "$rc" -ne 0 ]; then
            fail "single-file form at $tag: exit code $rc: $(cat "$out/stderr.txt")"
        elif ! cmp -s "$output" "$out/single.$extension"; then
            fail "$base differs from the single-file form's rendering at --shift $tag"
        fi
        rm -f "$out/single.$extension"
    done
    finish
done <<< "$batch_cases"

#-------------------------------------------------------------------------------------------------
# A batch whose files cannot be written into its folder (a file size limit, as above): every
# rendering fails on its own and is reported once, and the folder holds nothing, not even a
# temporary file. Where the tests do not run as root, a read-only folder does the same.
#
# name | how the folder refuses (limit KiB, or "read-only") | files expected in stderr as "cannot write"
refused_cases="
batch-folder-refuses-writes | 50        | 4
batch-folder-read-only      | read-only | 4
"

while IFS='|' read -r name refusal count; do
    name="$(trim "$name")"
    [ -n "$name" ] || continue
    begin "$name"
    refusal="$(trim "$refusal")"
    count="$(trim "$count")"
    folder="$out/batch"
    mkdir -p "$folder"

    if [ "$refusal" = "read-only" ]; then
        if [ "$(id -u)" -eq 0 ]; then
            echo "skip $current: root writes into read-only folders"
            continue
        fi
        chmod a-w "$folder"
        run --shift 0,7 "$fixtures/mono48.wav" "$fixtures/stereo44.wav" "$folder"
        chmod u+w "$folder"
    else
        (cd "$out" && ulimit -f "$refusal" && trap '' XFSZ \
            && exec "$tool" --shift 0,7 "$fixtures/mono48.wav" "$fixtures/stereo44.wav" "$folder" > "$out/stdout.txt" 2> "$out/stderr.txt")
        rc=$?
    fi

    [ "$rc" -eq 1 ] || fail "exit code $rc, expected 1 ($(head -c 300 "$out/stderr.txt"))"
    if [ "$refusal" = "read-only" ]; then
        grep -qF "permission denied" "$out/stderr.txt" || fail "stderr lacks 'permission denied': $(cat "$out/stderr.txt")"
    else
        [ "$(grep -c "^vorlan-render: cannot write '$folder/" "$out/stderr.txt")" -eq "$count" ] \
            || fail "expected $count lines 'cannot write', got: $(cat "$out/stderr.txt")"
        grep -qF "$count of $count files were not written" "$out/stderr.txt" || fail "no summary: $(cat "$out/stderr.txt")"
    fi
    [ -z "$(ls -A "$folder")" ] || fail "the folder holds $(ls -A "$folder")"
    finish
done <<< "$refused_cases"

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
# The progress bar: only for long files (or long batches: one bar for all of it), and only when
# stderr is a terminal (`script` gives the tool a pseudo-terminal). On a terminal every piece of
# text between carriage returns and newlines is either a whole bar or a whole message, so an error
# never shares a line with the bar. A file size limit (KiB, with SIGXFSZ ignored) makes the long
# renderings of a batch fail while the bar is up.
#
# name | arguments | terminal (yes/no) | file size limit ("-": none) | exit code | bar expected (yes/no) | a file that must be written
progress_cases="
progress-long-terminal       | --shift 3 @F@/long.wav @O@/out.wav                       | yes | -   | 0 | yes | @O@/out.wav
progress-short-terminal      | --shift 3 @F@/mono48.wav @O@/out.wav                     | yes | -   | 0 | no  | @O@/out.wav
progress-long-redirected     | --shift 3 @F@/long.wav @O@/out.wav                       | no  | -   | 0 | no  | @O@/out.wav
progress-batch-terminal      | --shift 0,3 @F@/mono48.wav @F@/long.wav @O@/batch        | yes | -   | 0 | yes | @O@/batch/long_shift+03.00.wav
progress-batch-short         | --shift -4:4 @F@/mono48.wav @O@/batch                    | yes | -   | 0 | no  | @O@/batch/mono48_shift-04.00.wav
progress-batch-redirected    | --shift 0,3 @F@/mono48.wav @F@/long.wav @O@/batch        | no  | -   | 0 | no  | @O@/batch/long_shift+03.00.wav
progress-batch-failures      | --shift -3:3 @F@/long.wav @F@/mono48.wav @F@/notaudio.wav @O@/batch | yes | 300 | 1 | yes | @O@/batch/mono48_shift+03.00.wav
"

while IFS='|' read -r name args terminal limit code bar made; do
    name="$(trim "$name")"
    [ -n "$name" ] || continue
    begin "$name"
    terminal="$(trim "$terminal")"
    limit="$(trim "$limit")"
    code="$(trim "$code")"
    bar="$(trim "$bar")"
    made="$(expand "$(trim "$made")")"

    argv=()
    for word in $args; do
        argv+=("$(expand "$word")")
    done
    command_line="$(printf '%q ' "$tool" "${argv[@]}")"
    [ "$limit" = "-" ] || command_line="ulimit -f $limit && trap '' XFSZ && $command_line"

    if [ "$terminal" = "yes" ]; then
        if ! command -v script > /dev/null; then
            echo "skip $current: 'script' is not installed"
            continue
        fi
        (cd "$out" && script -qefc "$command_line" /dev/null > "$out/terminal.txt" 2>&1 < /dev/null)
        rc=$?
        shown="$(grep -c '100%' "$out/terminal.txt")"
        stray="$(tr '\r' '\n' < "$out/terminal.txt" | grep -v '^ *$' \
            | grep -v '^vorlan-render \[[#.]*\] [0-9]*%\(, [0-9]* of [0-9]* files\)\{0,1\}$' \
            | grep -v '^vorlan-render: [^[]*$')"
        [ -z "$stray" ] || fail "text on the terminal that is neither a bar nor a message: $stray"
    else
        (cd "$out" && bash -c "$command_line" > "$out/stdout.txt" 2> "$out/stderr.txt")
        rc=$?
        shown="$(grep -c '%' "$out/stderr.txt")"
        [ ! -s "$out/stderr.txt" ] || fail "stderr is not a terminal but has output: $(head -c 200 "$out/stderr.txt")"
    fi

    [ "$rc" -eq "$code" ] || fail "exit code $rc, expected $code"
    [ -s "$made" ] || fail "$made was not written"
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
