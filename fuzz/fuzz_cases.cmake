# The fuzz input format, the record checks and the seed inputs, shared by the
# fuzz target and by the regular tests that replay its corpus; and the
# non-allocating log sink of the fuzz target and the no-heap test.
if(NOT TARGET fuzz_cases)
  add_library(fuzz_cases STATIC
    ${CMAKE_CURRENT_LIST_DIR}/fuzz_input.cpp
    ${CMAKE_CURRENT_LIST_DIR}/record_invariants.cpp
    ${CMAKE_CURRENT_LIST_DIR}/checked_call.cpp
    ${CMAKE_CURRENT_LIST_DIR}/seed_inputs.cpp)
  target_include_directories(fuzz_cases PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(fuzz_cases PUBLIC otpimage)

  # An object library, so that the log symbol lands in each executable that
  # links it, referenced there or not.
  add_library(bounded_log_sink OBJECT ${CMAKE_CURRENT_LIST_DIR}/bounded_log_sink.cpp)
  target_include_directories(bounded_log_sink PUBLIC ${CMAKE_CURRENT_LIST_DIR})
endif()
