# The fuzz targets of the parsers of outside bytes (sources in fuzz/). In the test suite each is
# linked with fuzz/FuzzMain.cpp and run over its seeds and a few thousand mutations of them, so
# every build (the ASan+UBSan one included) keeps them sound; fuzz/run.sh builds them again with
# TW_LIBFUZZER for libFuzzer under clang's ASan and UBSan.
option(TW_LIBFUZZER "Link the fuzz targets with libFuzzer (clang, -fsanitize=fuzzer)" OFF)
set(TW_FUZZ_RUNS 3000 CACHE STRING "Mutations each fuzz target runs in the test suite")

function(tw_fuzz name source)
  set(target fuzz_${name})
  add_executable(${target} ${PROJECT_SOURCE_DIR}/fuzz/${source} ${PROJECT_SOURCE_DIR}/fuzz/FuzzSupport.cpp)
  target_compile_options(${target} PRIVATE ${TW_WARNINGS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${ARGN} Threads::Threads)
  if(TW_LIBFUZZER)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/FuzzMain.cpp)
    add_test(NAME ${target} COMMAND ${target} --runs ${TW_FUZZ_RUNS})
    set_tests_properties(${target} PROPERTIES TIMEOUT 300 LABELS fuzz)
  endif()
endfunction()

tw_fuzz(section_a SectionAFuzz.cpp package)
tw_fuzz(itemstore ItemStoreFuzz.cpp package)
tw_fuzz(manifest ManifestFuzz.cpp manifestwriter package)
tw_fuzz(tgz TgzFuzz.cpp package)
tw_fuzz(documents DocumentsFuzz.cpp package)
tw_fuzz(startup StartupFuzz.cpp engine)
tw_fuzz(zip ZipFuzz.cpp package)
tw_fuzz(gzip GzipFuzz.cpp package)
tw_fuzz(listing ListingFuzz.cpp transfer)
tw_fuzz(answers AnswersFuzz.cpp engine)
tw_fuzz(journal JournalFuzz.cpp records)
