# libsodium, linked statically (Debian's libsodium-dev, multiarch for ARM).
find_path(SODIUM_INCLUDE_DIR sodium.h REQUIRED)
find_library(SODIUM_STATIC_LIBRARY NAMES libsodium.a
  PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE} NO_DEFAULT_PATH REQUIRED)
add_library(sodium_static STATIC IMPORTED GLOBAL)
set_target_properties(sodium_static PROPERTIES
  IMPORTED_LOCATION ${SODIUM_STATIC_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${SODIUM_INCLUDE_DIR})

find_package(Threads REQUIRED)
