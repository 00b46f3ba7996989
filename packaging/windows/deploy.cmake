# Run at install time: copies beside the programs every DLL they load, and
# the DLLs those load, that is found in PELKORA_DLL_DIRS (Qt's and the
# compiler's); what is not found there is the system's own. The names are
# matched without case, as Windows does (CMake's own reader for Windows
# programs looks them up with the case changed, which a Linux build machine
# does not find).
#   PELKORA_DEPLOY_DIR   the installed tree
#   PELKORA_DEPLOY_FILES installed programs and plugins, relative to it
#   PELKORA_DLL_DIRS     where the DLLs are taken from
#   PELKORA_OBJDUMP      the cross objdump
#   PELKORA_STRIP        the cross strip, or empty
cmake_policy(PUSH)
cmake_policy(VERSION 3.25) # install scripts start with old policies
foreach(dir IN LISTS PELKORA_DLL_DIRS)
  file(GLOB dlls LIST_DIRECTORIES false "${dir}/*.dll")
  foreach(dll IN LISTS dlls)
    get_filename_component(name "${dll}" NAME)
    string(TOLOWER "${name}" key)
    if(NOT DEFINED dll_${key})
      set(dll_${key} "${dll}")
    endif()
  endforeach()
endforeach()

set(pending)
foreach(file IN LISTS PELKORA_DEPLOY_FILES)
  list(APPEND pending "${PELKORA_DEPLOY_DIR}/${file}")
endforeach()
set(seen)
while(pending)
  list(POP_FRONT pending file)
  execute_process(COMMAND "${PELKORA_OBJDUMP}" -p "${file}" OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot read the imports of ${file}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
  foreach(import IN LISTS imports)
    string(REGEX REPLACE "^DLL Name: *" "" name "${import}")
    string(STRIP "${name}" name)
    string(TOLOWER "${name}" key)
    if(key IN_LIST seen OR NOT DEFINED dll_${key})
      continue()
    endif()
    list(APPEND seen "${key}")
    file(INSTALL DESTINATION "${PELKORA_DEPLOY_DIR}" TYPE SHARED_LIBRARY FILES "${dll_${key}}")
    get_filename_component(name "${dll_${key}}" NAME)
    if(PELKORA_STRIP) # Debian's MinGW libraries come with their debugging symbols
      execute_process(COMMAND "${PELKORA_STRIP}" --strip-unneeded "${PELKORA_DEPLOY_DIR}/${name}")
    endif()
    list(APPEND pending "${PELKORA_DEPLOY_DIR}/${name}")
  endforeach()
endwhile()
cmake_policy(POP)
