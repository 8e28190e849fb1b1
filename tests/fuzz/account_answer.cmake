qv_fuzz_target(account_answer ${CMAKE_CURRENT_LIST_DIR}/account_answer_fuzz.cpp qv_account)
