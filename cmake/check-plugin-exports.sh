#!/bin/sh
# check-plugin-exports.sh <nm> <objdump> <plugin.so>
# A plug-in library must export only VSTPluginMain and need nothing from the
# C++ runtime or libgcc: the host offers its C library only.
set -u
nm="$1"
objdump="$2"
plugin="$3"
status=0

exports=$("$nm" -D --defined-only "$plugin" | awk '{ print $NF }' | sort -u)
if [ "$exports" != "VSTPluginMain" ]; then
  echo "$plugin exports more or other than VSTPluginMain:"
  echo "$exports"
  status=1
fi

headers=$("$objdump" -p "$plugin")
needed=$(echo "$headers" | awk '$1 == "NEEDED" { print $2 }')
if echo "$needed" | grep -Eq '^(libstdc\+\+|libgcc_s)'; then
  echo "$plugin needs the C++ runtime:"
  echo "$needed"
  status=1
fi
if echo "$headers" | grep -Eq '(GLIBCXX|CXXABI|GCC)_[0-9]'; then
  echo "$plugin needs versioned C++ runtime symbols:"
  echo "$headers" | grep -E '(GLIBCXX|CXXABI|GCC)_[0-9]'
  status=1
fi

[ "$status" -eq 0 ] && echo "$plugin: exports VSTPluginMain only, no C++ runtime needed"
exit "$status"
