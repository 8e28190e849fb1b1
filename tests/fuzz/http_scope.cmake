qv_fuzz_target(http_scope ${CMAKE_CURRENT_LIST_DIR}/http_scope_fuzz.cpp qv_http)
