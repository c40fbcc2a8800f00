# talpex_embed_file(<target> <input file> <symbol>)
# Compiles the bytes of <input file> into <target> as
#   extern const char <symbol>[]; extern const std::size_t <symbol>_size;
# in namespace talpex::embedded. Nothing is read from files at run time.
function(talpex_embed_file target input symbol)
  set(out ${CMAKE_BINARY_DIR}/generated/embedded/${symbol}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${out} -DSYMBOL=${symbol}
            -P ${CMAKE_SOURCE_DIR}/cmake/EmbedFile.cmake
    DEPENDS ${input} ${CMAKE_SOURCE_DIR}/cmake/EmbedFile.cmake
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
