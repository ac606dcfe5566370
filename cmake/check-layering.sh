#!/bin/bash
# check-layering.sh ROOT
# Keeps the layers one-way. base/ holds the shared primitives and includes
# nothing of ours; shell/ is the VST 2 framework and includes only itself and
# base/; catalogue/, installer/ and config/ are libraries that know nothing
# of the hub, the tools or the tests. Every quoted include names its folder
# from the project root, so each one shows which layer it crosses into. The
# crypto library's header is included by base/Crypto.cpp alone: everything
# else signs, checks and hashes through base/Crypto.h.
# Inside hub/ the floors go one way too, bottom up: hub/surface/ (the table
# of the control surface, constants only); the owners of the hub's state and
# what they use (every other file directly in hub/); hub/commands/, which
# take those owners in one context; and the plug-in object on top (VeskHub,
# its worker, its entry point, the tests' view of it).
# Prints each offending line as file:line: text and exits 1 if any.
set -uo pipefail
shopt -s lastpipe  # report() runs in this shell, so its status counts
root="${1:?usage: check-layering.sh ROOT}"
cd "$root" || exit 2

status=0
report() {  # report REASON, grep -n output on stdin
  local reason="$1" line
  while IFS= read -r line; do
    echo "$line   <- $reason"
    status=1
  done
}

sources() { find "$@" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.inc' -o -name '*.in' \) 2>/dev/null | sort; }
include_re='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]'

mapfile -t base_files < <(sources base)
mapfile -t shell_files < <(sources shell)
mapfile -t library_files < <(sources catalogue installer config)
mapfile -t all_files < <(sources base shell catalogue installer config hub tools tests bench)
hub_top='hub/(VeskHub\.(h|cpp)|Worker\.cpp|PluginEntry\.cpp|HubTestView\.h)$'
hub_top_include='hub/(VeskHub|HubTestView)\.h"'
mapfile -t hub_surface_files < <(sources hub/surface)
mapfile -t hub_owner_files < <(find hub -maxdepth 1 -type f \( -name '*.cpp' -o -name '*.h' \) | sort | grep -vE "^${hub_top}")
mapfile -t hub_command_files < <(sources hub/commands)

((${#base_files[@]})) && grep -nE "${include_re}(shell|catalogue|installer|config|hub|tools|tests|bench)/" "${base_files[@]}" /dev/null \
  | report "base/ includes nothing of ours"
((${#shell_files[@]})) && grep -nE "${include_re}(catalogue|installer|config|hub|tools|tests|bench)/" "${shell_files[@]}" /dev/null \
  | report "shell/ includes only the framework and base/"
((${#library_files[@]})) && grep -nE "${include_re}(hub|tools|tests|bench)/" "${library_files[@]}" /dev/null \
  | report "catalogue/, installer/ and config/ know nothing of the hub, tools or tests"
((${#hub_surface_files[@]})) && grep -nE "${include_re}hub/" "${hub_surface_files[@]}" /dev/null \
  | report "hub/surface/ is the hub's lowest floor"
((${#hub_owner_files[@]})) && grep -nE "${include_re}(hub/commands/|${hub_top_include})" "${hub_owner_files[@]}" /dev/null \
  | report "the hub's owners include neither the commands nor the plug-in object"
((${#hub_command_files[@]})) && grep -nE "${include_re}${hub_top_include}" "${hub_command_files[@]}" /dev/null \
  | report "hub/commands/ includes nothing of the plug-in object"
((${#all_files[@]})) && grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]+"' "${all_files[@]}" /dev/null \
  | report "a project include names its folder"
((${#all_files[@]})) && grep -nE "${include_re}sodium(\.h[\">]|/)" "${all_files[@]}" /dev/null | grep -v '^base/Crypto\.cpp:' \
  | report "only base/Crypto.cpp includes the crypto library's header"

if ((status == 0)); then
  echo "layering: ${#all_files[@]} files checked, every include goes down or sideways"
fi
exit "$status"
