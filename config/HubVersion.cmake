# The parts of a dotted version: major, minor and patch (missing parts count 0).
function(_vesk_hub_version_parts version major minor patch)
  if(NOT version MATCHES "^0*([0-9]+)(\\.([0-9]+))?(\\.([0-9]+))?$")
    message(FATAL_ERROR "VESK_HUB_VERSION '${version}' does not fit the VST version: it takes major.minor.patch")
  endif()
  set(_minor "${CMAKE_MATCH_3}")
  set(_patch "${CMAKE_MATCH_5}")
  if(_minor STREQUAL "")
    set(_minor 0)
  endif()
  if(_patch STREQUAL "")
    set(_patch 0)
  endif()
  set(${major} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  set(${minor} "${_minor}" PARENT_SCOPE)
  set(${patch} "${_patch}" PARENT_SCOPE)
endfunction()

# The hub's VST version, the number the host reads from the effect record and
# effGetVendorVersion: major * 1000 + minor * 100 + patch of its dotted
# version (1.2.2 is 1202; missing parts count 0). A version whose parts would
# run into each other there (a minor above 9, a patch above 99, a fourth part)
# is refused, as is one beyond the 32-bit number.
function(vesk_hub_vst_version version outvar)
  _vesk_hub_version_parts("${version}" _major _minor _patch)
  string(LENGTH "${_major}" _majorDigits)
  if(_majorDigits GREATER 6 OR _minor GREATER 9 OR _patch GREATER 99)
    message(FATAL_ERROR "VESK_HUB_VERSION '${version}' does not fit the VST version "
                        "major * 1000 + minor * 100 + patch: the minor part must be at most 9, the patch at most 99")
  endif()
  math(EXPR _number "${_major} * 1000 + ${_minor} * 100 + ${_patch}")
  set(${outvar} ${_number} PARENT_SCOPE)
endfunction()

# The patch release after a version (1.2.2 gives 1.2.3), checked to fit the VST version.
function(vesk_hub_next_version version outvar)
  vesk_hub_vst_version("${version}" _unused)
  _vesk_hub_version_parts("${version}" _major _minor _patch)
  math(EXPR _patch "${_patch} + 1")
  set(_next "${_major}.${_minor}.${_patch}")
  vesk_hub_vst_version("${_next}" _unused)
  set(${outvar} "${_next}" PARENT_SCOPE)
endfunction()
