# Event streams of kernel input devices, which any device (or a uinput
# program of the user's) can make up.
helpers_fuzzer(fuzz_kernel_input SOURCES kernel_input_fuzz.cpp LIBS platform)
