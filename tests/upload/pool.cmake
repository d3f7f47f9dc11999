# The FTP upload pool: planning tables, then upload, permission and delete passes against the
# rig's pure-ftpd and fake FTP server.
tw_test(test_transfer_pool SOURCES ${CMAKE_CURRENT_LIST_DIR}/PoolTest.cpp
        LIBS upload testrig LABELS rig threads TIMEOUT 300)

# The tool behind bench/upload_bench.sh: one upload or extraction through the engine, timed.
add_executable(pool-bench ${CMAKE_CURRENT_LIST_DIR}/PoolBenchTool.cpp ${PROJECT_SOURCE_DIR}/wizard/ProgressPageRules.cpp)
target_compile_options(pool-bench PRIVATE ${TW_WARNINGS})
target_link_libraries(pool-bench PRIVATE engine)
# The reset proxy (tests/rig/reset_proxy.py) is started from the source tree.
target_compile_definitions(test_transfer_pool PRIVATE TW_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
# What the upload reads from one listing of a folder found on the server.
tw_test(test_folder_listing SOURCES ${CMAKE_CURRENT_LIST_DIR}/FolderListingTest.cpp LIBS upload)
