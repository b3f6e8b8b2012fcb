#!/usr/bin/env bash
# Every seed that scripts/fuzz starts from and every input of
# tests/fuzz_corpus goes through the fuzz harness, as afl-fuzz runs it, and
# none may end it by a signal: a sanitizer's report, the output check's
# abort, or the harness failing to run at all. afl-fuzz refuses to start
# when every seed does.
# Usage: fuzz_inputs_test.sh HARNESS MAKE_SEEDS CORPUS_DIR
set -uo pipefail

harness=$1
make_seeds=$2
corpus=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/seeds"
if ! "$make_seeds" "$work/seeds"; then
    echo "FAIL: make_seeds could not write the seeds" >&2
    exit 1
fi
# As scripts/fuzz sets them: a finding aborts the run.
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1
failures=0
inputs=0
for input in "$work"/seeds/* "$corpus"/*; do
    inputs=$((inputs + 1))
    "$harness" "$input" >/dev/null 2>"$work/err"
    status=$?
    # The tool's own statuses are 0 and 1; 2 is the harness's own failure.
    if [ "$status" -gt 1 ]; then
        echo "FAIL: ${input##*/} ended with status $status:" >&2
        head -c 600 "$work/err" >&2
        failures=$((failures + 1))
    fi
done
if [ "$inputs" -lt 2 ]; then
    echo "FAIL: no seeds or corpus to run" >&2
    exit 1
fi
echo "$inputs inputs, $failures ended by a signal or a failure of the harness"
[ "$failures" -eq 0 ]
