# Image inspection, straight-alpha decoding and the colour-reducing encoder.
helpers_fuzzer(fuzz_image_inspect SOURCES image_inspect_fuzz.cpp LIBS common)
helpers_fuzzer(fuzz_image_decode_straight SOURCES image_decode_fuzz.cpp LIBS common)
helpers_fuzzer(fuzz_png_encode SOURCES png_encode_fuzz.cpp LIBS common)
