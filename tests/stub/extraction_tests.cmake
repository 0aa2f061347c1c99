# The install dialog, extraction, launch and temporary-mode cleanup end to
# end. The Windows tree builds the helpers that run inside Wine and registers
# the tests; the host tree builds the native maker of test installers, which
# writes archives the tool will not (any DirIndex, attributes and times).
if(WIN32)
  add_executable(qlm_file_probe file_probe.cc)
  target_link_libraries(qlm_file_probe PRIVATE shell32)
  add_executable(qlm_fake_program WIN32 fake_program.cc)
  target_link_libraries(qlm_fake_program PRIVATE shell32)
  add_executable(qlm_file_holder file_holder.cc)
  add_executable(qlm_shortcut_reader shortcut_reader.cc)
  target_link_libraries(qlm_shortcut_reader PRIVATE ole32 uuid shell32)
  foreach(script install_dialog_test extraction_test launch_cleanup_test silent_install_test
                 unicode_names_test run_program_test upgrade_test uninstall_test)
    qlm_stub_test(stub_${script} ${script}.py)
    set_property(TEST stub_${script} APPEND PROPERTY ENVIRONMENT
      QLM_MAKE_INSTALLER=${QLM_BUILD_DIR}/host/tests/stub/qlm_make_installer)
  endforeach()
elseif(QLM_FLAVOR STREQUAL "host")
  add_executable(qlm_make_installer make_installer.cc)
  target_link_libraries(qlm_make_installer PRIVATE qlm_archive_writer)
endif()

# The install dialog's procedure on its own, driven by messages; user32 needs
# a display, so it runs in a harness session.
if(WIN32)
  add_executable(install_dir_dialog_proc_test install_dir_dialog_proc_test.cc
    ${CMAKE_SOURCE_DIR}/driver/setup_dialogs.cc ${CMAKE_SOURCE_DIR}/driver/digest_check.cc
    ${CMAKE_SOURCE_DIR}/driver/installer_bytes.cc
    ${CMAKE_SOURCE_DIR}/driver/run_state.cc ${CMAKE_SOURCE_DIR}/driver/progress_window.cc
    ${CMAKE_SOURCE_DIR}/driver/extracted_file.cc ${CMAKE_SOURCE_DIR}/driver/install_target.cc
    ${CMAKE_SOURCE_DIR}/driver/run_log.cc ${CMAKE_SOURCE_DIR}/driver/command_line.cc
    ${CMAKE_SOURCE_DIR}/driver/switch_table.cc)
  target_link_libraries(install_dir_dialog_proc_test PRIVATE
    qlm_archive qlm_crypto qlm_support GTest::gtest GTest::gtest_main comctl32)
  add_test(NAME stub_install_dir_dialog_proc
    COMMAND ${Python3_EXECUTABLE} -B ${CMAKE_CURRENT_SOURCE_DIR}/qlm_harness.py
      --name dialog-proc --timeout 120 $<TARGET_FILE:install_dir_dialog_proc_test>)
  set_tests_properties(stub_install_dir_dialog_proc PROPERTIES ENVIRONMENT "${QLM_STUB_TEST_ENV}")
endif()

# The progress window on its own: the stub's template, the bar's position
# and the message pump, in a harness session (user32 needs a display).
if(WIN32)
  add_executable(progress_window_test progress_window_test.cc
    ${CMAKE_SOURCE_DIR}/driver/progress_window.cc ${CMAKE_SOURCE_DIR}/driver/stub.rc)
  target_link_libraries(progress_window_test PRIVATE GTest::gtest GTest::gtest_main comctl32)
  add_test(NAME stub_progress_window
    COMMAND ${Python3_EXECUTABLE} -B ${CMAKE_CURRENT_SOURCE_DIR}/qlm_harness.py
      --name progress-window --timeout 120 $<TARGET_FILE:progress_window_test>)
  set_tests_properties(stub_progress_window PROPERTIES ENVIRONMENT "${QLM_STUB_TEST_ENV}")
endif()
