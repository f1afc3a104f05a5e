# The host's version, as its own package file states it.
include(/usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake OPTIONAL RESULT_VARIABLE _molvex_found)
if(NOT _molvex_found)
  set(PACKAGE_VERSION_UNSUITABLE TRUE)
endif()
