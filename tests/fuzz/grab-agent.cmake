# The streaming reduction behind grab-agent's readability check.
helpers_fuzzer(fuzz_image_reduce SOURCES image_reduce_fuzz.cpp LIBS common)
