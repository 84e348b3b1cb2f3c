# SPDX-License-Identifier: Apache-2.0
# The fuzz input format, the record checks, the outcome one input must have
# and the seed inputs, shared by the fuzz target and by the regular tests that
# replay its corpus.
if(NOT TARGET fuzz_cases)
  add_library(fuzz_cases STATIC
    ${CMAKE_CURRENT_LIST_DIR}/fuzz_input.cpp
    ${CMAKE_CURRENT_LIST_DIR}/record_invariants.cpp
    ${CMAKE_CURRENT_LIST_DIR}/expected_outcome.cpp
    ${CMAKE_CURRENT_LIST_DIR}/checked_call.cpp
    ${CMAKE_CURRENT_LIST_DIR}/seed_inputs.cpp)
  target_include_directories(fuzz_cases PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(fuzz_cases PUBLIC otpimage tavik::driver_host)
endif()
