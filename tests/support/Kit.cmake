# test_kit: what the tests and the benchmarks share, without GoogleTest:
# owned descriptors and pipes, listeners and clients on 127.0.0.1, reads and
# writes with deadlines, spawning with captured output, the real-time clock,
# and (header-only) the fake tick source, the queue pump and a recording
# window. Included from tests/support and, in a build without the tests,
# from bench.
if(TARGET test_kit)
  return()
endif()
add_library(test_kit STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Fd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LoopbackPeer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReadWrite.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Spawn.cpp)
target_include_directories(test_kit PUBLIC ${PROJECT_SOURCE_DIR})
# For the header-only clock, pump and window of the queue tests.
target_link_libraries(test_kit PUBLIC vardex_win)
