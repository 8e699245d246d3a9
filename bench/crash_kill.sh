#!/bin/bash
# Crash safety at length: the crash-safety test with 20 SIGKILLs (by default)
# of a client that uploads one file and downloads another, each kill at a
# random point of both transfers, then a last run to the end. Prints the
# seed (LUMORA_CRASH_SEED=<seed> repeats a run) and the test's verdict.
#
#   bench/crash_kill.sh [build folder, default build] [kills, default 20]
set -euo pipefail
build=${1:-build}
kills=${2:-20}
test="$build/bin/crash_safety_tests"
if [[ ! -x $test ]]; then
  echo "crash_kill.sh: $test is missing; build the target crash_safety_tests" >&2
  exit 2
fi
LUMORA_CRASH_KILLS=$kills "$test"
