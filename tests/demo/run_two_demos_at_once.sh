#!/bin/bash
# Two demos at once on one machine, neither given a folder: each lays out
# its catalogue and drive in a new folder of its own in TMPDIR, names it,
# and walks its whole journey there, untouched by the other.
set -euo pipefail
source_dir="$1" build_dir="$2" hub_library="$3" next_hub_library="$4"
tmp="$(mktemp -d /tmp/vesk-demos-XXXXXX)"
trap 'rm -rf "$tmp"' EXIT

pids=()
for run in 1 2; do
  TMPDIR="$tmp" "$source_dir/scripts/demo" --no-install --no-build --build "$build_dir" --hub-library "$hub_library" \
    --next-hub-library "$next_hub_library" >"$tmp/demo-$run.out" 2>&1 &
  pids+=($!)
done
failures=0
for run in 1 2; do
  if ! wait "${pids[$((run - 1))]}"; then
    echo "demo $run failed:"; cat "$tmp/demo-$run.out"; failures=$((failures + 1))
  fi
done

folders=()
for run in 1 2; do
  folder="$(sed -n 's/^the demo'"'"'s folder: //p' "$tmp/demo-$run.out" | head -n 1)"
  folders+=("$folder")
  if [[ "$folder" != "$tmp"/vesk-demo-?????? ]]; then
    echo "demo $run names no folder of its own in TMPDIR: '$folder'"; failures=$((failures + 1)); continue
  fi
  installed=$(find "$folder/drive/VST2 Plugins" -mindepth 2 -maxdepth 2 -name plugin.json | wc -l)
  if [[ $installed -ne 25 ]]; then
    echo "demo $run: $installed plugin.json files in its drive, not 25"; failures=$((failures + 1))
  fi
  if ! grep -qx "the demo's folder, kept for a look: $folder" "$tmp/demo-$run.out"; then
    echo "demo $run does not name its folder at its end"; failures=$((failures + 1))
  fi
done
if [[ "${folders[0]}" == "${folders[1]}" ]]; then
  echo "both demos used ${folders[0]}"; failures=$((failures + 1))
fi
((failures == 0)) || { echo "$failures check(s) failed"; exit 1; }
echo "two demos at once checked: 0 failed"
