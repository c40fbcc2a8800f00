// Holds the precompiled headers the test families reuse; it has no code of
// its own (gtest_main gives the program its main).
