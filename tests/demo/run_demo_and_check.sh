#!/bin/bash
# Runs scripts/demo without installing or building, then checks what the
# journey left on the drive and in the hub's log.
set -euo pipefail
source_dir="$1" build_dir="$2" hub_library="$3" next_hub_library="$4"
work="$(mktemp -d /tmp/vesk-demo-XXXXXX)"
trap 'rm -rf "$work"' EXIT

"$source_dir/scripts/demo" --no-install --no-build --build "$build_dir" --hub-library "$hub_library" \
  --next-hub-library "$next_hub_library" --work "$work/run" >"$work/demo.out" 2>&1 || { cat "$work/demo.out"; echo "demo failed"; exit 1; }

drive="$work/run/drive"
plugins="$drive/VST2 Plugins"
hub="$plugins/Studio Vesk - VST - Vesk Hub"
failures=0
check() { if ! eval "$1"; then echo "not as expected: $2"; failures=$((failures + 1)); fi; }

installed=$(find "$plugins" -mindepth 2 -maxdepth 2 -name plugin.json | wc -l)
check '[[ $installed -eq 25 ]]' "24 plug-ins and the hub installed (found $installed plugin.json files)"
check '[[ ! -e "$plugins/Studio Vesk - VST - Kiln Keys" ]]' "the uninstalled plug-in is gone"
check 'grep -q "\"version\": \"1.2.3\"" "$hub/plugin.json"' "the hub updated itself to 1.2.3"
check 'grep -q "\"version\": \"1.1.0\"" "$plugins/Studio Vesk - VST - Bassalt/plugin.json"' "Bassalt updated to 1.1.0"
check '[[ -f "$plugins/Studio Vesk - VST - Grainfield/Samples/grains.bin" ]]' "the chunked package installed"
check 'ls -d "$drive/Studio Vesk Presets Backup/Kiln Keys "* >/dev/null' "Kiln Keys presets backed up before removal"
check 'ls -d "$drive/Studio Vesk Presets Backup/Bassalt "* >/dev/null' "Bassalt presets backed up before its update"
check '[[ -z "$(find "$plugins" -name "*.part" -o -name "*.old" -o -name "*.dl")" ]]' "no temporary folder or file left"
check '[[ -f "$hub/licence-accepted.txt" ]]' "the terms record survived the hub update"
check 'grep -q $'"'"'^/licence\t200\t'"'"' "$work/run/requests.log"' "the licence page was served where the hub points"
# The session after the hub's own update runs the new hub, which is 1.2.3
# through and through: the host reads its VST version, and it asks for no
# restart (it would, were it an older hub than the drive's plugin.json says).
updated_session="$(sed -n '/After the next restart/,$p' "$work/demo.out")"
check 'grep -q "(VKhb, version 1203)" <<<"$updated_session"' "the updated hub reports VST version 1203"
check 'grep -qx "Restart: *" <<<"$updated_session"' "the updated hub asks for no restart"
check '! grep -q "RESTART YOUR MPC NOW" <<<"$updated_session"' "no restart asked for after the hub's update"
check '! grep -q "warning:" "$work/demo.out"' "no warning from the demo's own sessions"
check '! grep -q $'"'"'\033'"'"' "$work/demo.out"' "no terminal escapes in a log"

log="$hub/hub_log.txt"
for line in "licence acceptee" "installed Grainfield 1.0.0" "installed Bassalt 1.1.0" \
            "installed Vesk Hub 1.2.3" "uninstalled Studio Vesk - VST - Kiln Keys"; do
  check 'grep -q "  $line\$" "$log"' "log line '$line'"
done
check '[[ $(grep -c "  manifest OK (" "$log") -ge 3 ]]' "three verified catalogue checks in the log"

if ((failures)); then
  echo "--- demo output ---"; cat "$work/demo.out"
  echo "--- log ---"; cat "$log"
  echo "$failures check(s) failed"
  exit 1
fi
echo "demo journey checked: 0 failed"
