# The file URI the screenshot portal answers with.
helpers_fuzzer(fuzz_file_uri SOURCES file_uri_fuzz.cpp LIBS grab_agent_logic)
