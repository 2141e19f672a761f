# How the Qt platform's event processing waits (reported, never asserted).
add_executable(bench_process_events ProcessEventsBench.cpp)
target_link_libraries(bench_process_events PRIVATE ombrel_qtplatform)
