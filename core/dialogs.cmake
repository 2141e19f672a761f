# Registry access and its in-memory backend.
list(APPEND OMBREL_CORE_SOURCES MRegistry.cpp MemoryRegistry.cpp)
