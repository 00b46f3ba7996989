# Included by packaging/CMakeLists.txt for Windows builds.
# Flat, as Windows programs are: the programs with the Qt and compiler
# libraries they load beside them and Qt's plugins below. MinGW's Qt has
# no windeployqt: deploy.cmake reads what each program loads. Qt's own
# MSVC builds have it, and it also brings the HTML engine's process and
# resources, so the installer target runs it there.
set(programs pelkora pelkora-windows pelkora-fetch pelkora-check pelkora-demo-server)
install(TARGETS ${programs} RUNTIME DESTINATION .)
if(NOT MINGW)
  find_program(PELKORA_WINDEPLOYQT windeployqt HINTS ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS} REQUIRED)
  # --compiler-runtime: the Visual C++ runtime installer, which the installer
  # runs where the runtime is missing (pelkora.nsi).
  set(deploy_step COMMAND ${PELKORA_WINDEPLOYQT} --release --no-translations --compiler-runtime --dir ${PROJECT_BINARY_DIR}/stage
    ${PROJECT_BINARY_DIR}/stage/pelkora.exe ${PROJECT_BINARY_DIR}/stage/pelkora-windows.exe)
endif()
set(deployed)
if(MINGW)
  foreach(program ${programs})
    list(APPEND deployed ${program}.exe)
  endforeach()
  foreach(plugin QWindowsIntegrationPlugin:platforms QWindowsVistaStylePlugin:styles QSchannelBackendPlugin:tls)
    string(REPLACE ":" ";" parts ${plugin})
    list(GET parts 0 target)
    list(GET parts 1 dir)
    if(TARGET Qt6::${target})
      install(IMPORTED_RUNTIME_ARTIFACTS Qt6::${target} RUNTIME DESTINATION ${dir} LIBRARY DESTINATION ${dir})
      list(APPEND deployed ${dir}/$<TARGET_FILE_NAME:Qt6::${target}>)
    endif()
  endforeach()
  set(dll_dirs ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS})
  foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll} OUTPUT_VARIABLE found
      OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(IS_ABSOLUTE "${found}")
      get_filename_component(dir ${found} DIRECTORY)
      list(APPEND dll_dirs ${dir})
    endif()
  endforeach()
  find_program(PELKORA_OBJDUMP NAMES ${CMAKE_OBJDUMP} x86_64-w64-mingw32-objdump objdump)
  install(CODE "
    set(PELKORA_DEPLOY_DIR \"\${CMAKE_INSTALL_PREFIX}\")
    set(PELKORA_DEPLOY_FILES \"${deployed}\")
    set(PELKORA_DLL_DIRS \"${dll_dirs}\")
    set(PELKORA_OBJDUMP \"${PELKORA_OBJDUMP}\")
    set(PELKORA_STRIP \"${CMAKE_STRIP}\")
    include(\"${CMAKE_CURRENT_SOURCE_DIR}/windows/deploy.cmake\")")
endif()
install(FILES copyright DESTINATION . RENAME copyright.txt)

# The x86-64 installer, made with NSIS from the installed tree; makensis is
# looked up when the installer is made (installer.cmake).
set(installer ${PROJECT_BINARY_DIR}/pelkora-${PROJECT_VERSION}-win64-setup.exe)
add_custom_target(windows-installer
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${PROJECT_BINARY_DIR}/stage
  COMMAND ${CMAKE_COMMAND} --install ${PROJECT_BINARY_DIR} --prefix ${PROJECT_BINARY_DIR}/stage
  ${deploy_step}
  COMMAND ${CMAKE_COMMAND} -DSTAGE=${PROJECT_BINARY_DIR}/stage -DVERSION=${PROJECT_VERSION}
    -DICON=${PELKORA_ART_DIR}/app.ico -DOUTFILE=${installer} -DNSI=${CMAKE_CURRENT_SOURCE_DIR}/windows/pelkora.nsi
    -P ${CMAKE_CURRENT_SOURCE_DIR}/windows/installer.cmake
  DEPENDS pelkora pelkora-windows pelkora-fetch pelkora-check pelkora-demo-server
  COMMENT "Making ${installer}")
