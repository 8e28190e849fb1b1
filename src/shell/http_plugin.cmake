# The HTTP extension performs requests with the host's HTTP client.
target_link_libraries(quorvelant_shell PUBLIC qv_http)
