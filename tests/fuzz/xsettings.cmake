# The XSETTINGS property another client writes.
helpers_fuzzer(fuzz_xsettings SOURCES xsettings_fuzz.cpp LIBS platform)
