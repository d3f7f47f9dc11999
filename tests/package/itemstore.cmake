tw_test(test_itemstore SOURCES ${CMAKE_CURRENT_LIST_DIR}/ItemStoreTest.cpp LIBS package)
# A loadable stand-in for a package plugin, placed in bin/ where the manifest test finds it.
add_library(package_load_test_plugin MODULE ${CMAKE_CURRENT_LIST_DIR}/PackageLoadPlugin.cpp)
set_target_properties(package_load_test_plugin PROPERTIES PREFIX ""
                      LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
tw_test(test_package_load SOURCES ${CMAKE_CURRENT_LIST_DIR}/PackageLoadTest.cpp
        LIBS package manifestwriter ${CMAKE_DL_LIBS})
add_dependencies(test_package_load package_load_test_plugin)
tw_test(test_manifest_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ManifestFuzzTest.cpp
        LIBS package manifestwriter TIMEOUT 300)
