# vesk-publish catalogue and the whole-tree verify, run as the maker runs them.
# Included from this folder's CMakeLists.txt.

vesk_add_test(publish_catalogue_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PublishCatalogueTest.cpp ${CMAKE_CURRENT_LIST_DIR}/PublishReleaseGateTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/PublishInputSafetyTest.cpp ${CMAKE_CURRENT_LIST_DIR}/PublishInterruptTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/PublishProgressTest.cpp ${CMAKE_CURRENT_LIST_DIR}/PublishReadmeTest.cpp
          ${PROJECT_SOURCE_DIR}/tools/publish/OutputFiles.cpp ${PROJECT_SOURCE_DIR}/tools/publish/InputFiles.cpp
          ${PROJECT_SOURCE_DIR}/tools/publish/ProgressLine.cpp
  LIBRARIES vesk_test_support vesk_package_file_writer vesk_installer vesk_catalogue vesk_config)
add_dependencies(publish_catalogue_tests vesk-publish vesk-host vesk_hub vesk_hub_testing)
target_compile_definitions(publish_catalogue_tests PRIVATE VESK_PUBLISH_TOOL="$<TARGET_FILE:vesk-publish>"
  VESK_HOST_TOOL="$<TARGET_FILE:vesk-host>" VESK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VESK_HUB_LIBRARY="$<TARGET_FILE:vesk_hub>" VESK_HUB_TESTING_LIBRARY="$<TARGET_FILE:vesk_hub_testing>"
  VESK_HUB_ORIGIN="${VESK_SERVER_ORIGIN}" VESK_HUB_VERSION="${VESK_HUB_VERSION}"
  VESK_PROJECT_VERSION="${PROJECT_VERSION}")

# The index beside every package: written by catalogue, held to its package by
# verify, shown by list.
vesk_add_test(publish_index_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PublishIndexTest.cpp
  LIBRARIES vesk_test_support vesk_installer vesk_catalogue)
add_dependencies(publish_index_tests vesk-publish)
target_compile_definitions(publish_index_tests PRIVATE VESK_PUBLISH_TOOL="$<TARGET_FILE:vesk-publish>")
