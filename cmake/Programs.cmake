# molvex_program(target): a program users run. All of them land in build/bin, so that one
# folder holds what the README shows, and `cmake --install` puts them in bin/.
function(molvex_program target)
  molvex_warnings(${target})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()
