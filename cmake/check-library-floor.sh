#!/bin/sh
# check-library-floor.sh <readelf> <plugin.so> [highest allowed GLIBC_ version]
# What a plug-in library asks of the device: no GLIBC_ symbol version above
# the floor (default 2.28, so it loads on C libraries back to that one),
# nothing of the C++ runtime (NEEDED, GLIBCXX_ or CXXABI_ versions) and no
# export but VSTPluginMain. Prints the highest GLIBC_ version it needs.
set -u
readelf="$1"
plugin="$2"
floor="${3:-2.28}"
status=0

dynamic=$("$readelf" -d -W "$plugin") || { echo "$plugin: no dynamic section"; exit 1; }
needed=$(echo "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
if echo "$needed" | grep -Eq '^(libstdc\+\+|libgcc_s)'; then
  echo "$plugin needs the C++ runtime:"
  echo "$needed"
  status=1
fi

versions=$("$readelf" -V -W "$plugin" | grep -Eo '(GLIBC|GLIBCXX|CXXABI|GCC)_[0-9][0-9.]*' | sort -u)
runtime=$(echo "$versions" | grep -E '^(GLIBCXX|CXXABI|GCC)_' || true)
if [ -n "$runtime" ]; then
  echo "$plugin needs versioned C++ runtime symbols:"
  echo "$runtime"
  status=1
fi
glibc=$(echo "$versions" | sed -n 's/^GLIBC_//p' | sort -V)
highest=$(echo "$glibc" | tail -n1)
if [ -z "$highest" ]; then
  echo "$plugin needs no versioned C library symbol: not a library built for glibc"
  status=1
else
  echo "$plugin: highest C library version needed: GLIBC_$highest (floor GLIBC_$floor)"
  above=$(printf '%s\n' "$glibc" | while read -r v; do
    [ "$(printf '%s\n%s\n' "$v" "$floor" | sort -V | tail -n1)" = "$floor" ] || echo "GLIBC_$v"
  done)
  if [ -n "$above" ]; then
    echo "$plugin needs C library versions above GLIBC_$floor:"
    echo "$above"
    "$readelf" --dyn-syms -W "$plugin" | grep -F "$(echo "$above" | head -n1)" | head -n 20
    status=1
  fi
fi

# Defined global or weak dynamic symbols, without their version suffix.
exports=$("$readelf" --dyn-syms -W "$plugin" |
  awk '$1 ~ /^[0-9]+:$/ && NF >= 8 && $5 != "LOCAL" && $0 !~ / UND / { n = $NF; sub(/@.*/, "", n); print n }' | sort -u)
if [ "$exports" != "VSTPluginMain" ]; then
  echo "$plugin exports more or other than VSTPluginMain:"
  echo "$exports"
  status=1
fi

[ "$status" -eq 0 ] && echo "$plugin: loads on GLIBC_$floor and later, exports VSTPluginMain only"
exit "$status"
