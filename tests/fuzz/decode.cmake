qv_fuzz_target(decode ${CMAKE_CURRENT_LIST_DIR}/decode_fuzz.cpp qv_scanner)
