#!/bin/sh
# check-release-targets.sh <source folder> <scratch folder> <cmake>
# A build without the tests and the benchmarks (what the maker ships) makes
# the hub and never the test variant that takes its origin, key and CA from
# the environment.
set -u
source="$1"
scratch="$2"
cmake="$3"
rm -rf "$scratch"
if ! "$cmake" -G Ninja -S "$source" -B "$scratch" -DVESK_BUILD_TESTS=OFF -DVESK_BUILD_BENCH=OFF >"$scratch.log" 2>&1; then
  cat "$scratch.log"
  exit 1
fi
targets=$("$cmake" --build "$scratch" --target help)
status=0
echo "$targets" | grep -q '^vesk_hub:' || { echo "no vesk_hub target"; status=1; }
if echo "$targets" | grep -Eq '^vesk_(hub|config)_testing:'; then
  echo "a release build makes the test variant:"
  echo "$targets" | grep -E '_testing:'
  status=1
fi
rm -rf "$scratch" "$scratch.log"
exit $status
