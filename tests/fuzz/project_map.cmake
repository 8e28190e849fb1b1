qv_fuzz_target(project_map ${CMAKE_CURRENT_LIST_DIR}/project_map_fuzz.cpp qv_project_map)
