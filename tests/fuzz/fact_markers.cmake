qv_fuzz_target(fact_markers ${CMAKE_CURRENT_LIST_DIR}/fact_markers_fuzz.cpp qv_source_slice)
