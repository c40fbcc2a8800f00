# Test code (the test families, their harnesses, the fuzz replays) builds at
# -Og in the optimised configurations. The code under test (the engine, `app`,
# the programs, the benchmarks) keeps the configuration's level; the tests
# themselves, mostly coroutine and matcher templates, compile in about 60 %
# of the time they take at -O2. -Og still runs the flow analysis behind the
# warnings on uninitialised values and the like.
function(talpex_test_code target)
  target_compile_options(${target} PRIVATE
    $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CONFIG:RelWithDebInfo,Release,MinSizeRel>>:-Og>)
endfunction()
