if(MOLVEX_SANITIZE)
  add_compile_options(-fsanitize=${MOLVEX_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${MOLVEX_SANITIZE})
endif()
