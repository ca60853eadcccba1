# Turns the page's build output into a generated C++ source, so the program
# carries its page inside the executable.
function(kavrin_embed_frontend target dist_dir)
  file(GLOB_RECURSE dist_files CONFIGURE_DEPENDS ${dist_dir}/*)
  set(out ${CMAKE_BINARY_DIR}/generated/frontend_assets.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DDIST_DIR=${dist_dir} -DOUT=${out}
            -P ${CMAKE_SOURCE_DIR}/cmake/embed_frontend_script.cmake
    DEPENDS ${dist_files} ${CMAKE_SOURCE_DIR}/cmake/embed_frontend_script.cmake
    COMMENT "Embedding the page files")
  add_library(${target} STATIC ${out})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
endfunction()
