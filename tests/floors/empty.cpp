// Compiled with one header forced in: see the floors tests in tests/CMakeLists.txt.
