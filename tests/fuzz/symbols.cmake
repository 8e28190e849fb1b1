qv_fuzz_target(symbols ${CMAKE_CURRENT_LIST_DIR}/symbols_fuzz.cpp qv_symbols)
