cmake_policy(VERSION 3.25)
# Makes the installer from the installed tree (cmake -P, at build time, so
# makensis is looked up where it is when the installer is made, not when the
# build was configured):
#   cmake -DSTAGE=... -DVERSION=... -DICON=... -DOUTFILE=... -DNSI=... [-DDEFINES=...] -P installer.cmake
# DEFINES: more makensis defines, a list (START_IN_VIEW32 for the tests).
# Writes the lists of files the installer puts down and the uninstaller
# removes (nothing else in the folder is touched), split into the program
# and the optional tools.
foreach(var STAGE VERSION ICON OUTFILE NSI)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "installer.cmake: ${var} is not set")
  endif()
endforeach()
find_program(MAKENSIS makensis
  HINTS "$ENV{ProgramFiles\(x86\)}/NSIS" "$ENV{ProgramFiles}/NSIS" "C:/Program Files (x86)/NSIS" NO_CACHE)
if(NOT MAKENSIS)
  message(FATAL_ERROR "installer.cmake: makensis not found (PATH, Program Files\\NSIS)")
endif()

# An x86-64 installer where this NSIS has the stubs for one.
get_filename_component(nsis_bin "${MAKENSIS}" DIRECTORY)
set(target_define "")
foreach(stubs "${nsis_bin}/Stubs" "${nsis_bin}/../share/nsis/Stubs")
  if(EXISTS "${stubs}/lzma_solid-amd64-unicode")
    set(target_define "-DTARGET=amd64-unicode")
  endif()
endforeach()

set(tools pelkora-check.exe pelkora-demo-server.exe)
set(vcredist vc_redist.x64.exe)
file(GLOB_RECURSE files RELATIVE "${STAGE}" LIST_DIRECTORIES false "${STAGE}/*")
list(SORT files)
set(put_main "")
set(put_tools "")
set(remove "")
set(dirs "")
set(vcredist_define "")
foreach(f ${files})
  if(f STREQUAL vcredist)
    # Run by the installer when the runtime is missing, never installed.
    set(vcredist_define "-DVCREDIST=${STAGE}/${f}")
    continue()
  endif()
  get_filename_component(dir "${f}" DIRECTORY)
  file(TO_NATIVE_PATH "${STAGE}/${f}" source)
  string(REPLACE "/" "\\" target "${f}")
  set(out "\$INSTDIR")
  if(dir)
    string(REPLACE "/" "\\" native_dir "${dir}")
    set(out "\$INSTDIR\\${native_dir}")
    list(APPEND dirs "${dir}")
  endif()
  set(line "  SetOutPath \"${out}\"\n  File \"${source}\"\n")
  if(f IN_LIST tools)
    string(APPEND put_tools "${line}")
  else()
    string(APPEND put_main "${line}")
  endif()
  string(APPEND remove "  Delete \"\$INSTDIR\\${target}\"\n")
endforeach()
# Folders deepest first, each removed only when empty.
list(REMOVE_DUPLICATES dirs)
list(SORT dirs ORDER DESCENDING)
foreach(d ${dirs})
  string(REPLACE "/" "\\" native "${d}")
  string(APPEND remove "  RMDir \"\$INSTDIR\\${native}\"\n")
endforeach()
get_filename_component(out_dir "${OUTFILE}" DIRECTORY)
set(lists "${out_dir}/installer-lists")
file(MAKE_DIRECTORY "${lists}")
file(WRITE "${lists}/put-main.nsh" "${put_main}")
file(WRITE "${lists}/put-tools.nsh" "${put_tools}")
file(WRITE "${lists}/remove.nsh" "${remove}")
set(more_defines "")
foreach(d ${DEFINES})
  list(APPEND more_defines "-D${d}")
endforeach()
execute_process(COMMAND "${MAKENSIS}" -V2 "-DVERSION=${VERSION}" "-DLISTS=${lists}" "-DICON=${ICON}"
    "-DOUTFILE=${OUTFILE}" ${target_define} ${vcredist_define} ${more_defines} "${NSI}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "installer.cmake: makensis failed (${status})")
endif()
