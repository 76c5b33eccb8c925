# The install cases of install_cases.py: the helper korvinstall, the updaters they need beside
# the real one (other payloads, damaged archives, no archive, test builds that stop at a chosen
# step), and one ctest test per case.
add_executable(korvinstall helper/korvinstall.c)
target_link_libraries(korvinstall PRIVATE user32)
set_target_properties(korvinstall PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/e2e)

set(install_payloads ${CMAKE_BINARY_DIR}/updaters/payloads)
set(install_payload_zips ${install_payloads}/sample.zip ${install_payloads}/no_installer.zip
    ${install_payloads}/bad_installer.zip ${install_payloads}/big.zip ${install_payloads}/names.zip)
add_custom_command(OUTPUT ${install_payload_zips}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/install_payloads.py
          ${KORV_SAMPLE_PAYLOAD_DIR} ${install_payloads}
  DEPENDS payload_archive ${CMAKE_CURRENT_SOURCE_DIR}/install_payloads.py
          ${PROJECT_SOURCE_DIR}/payload/pack_payload.py
  COMMENT "Making the install cases' payloads")
add_custom_target(install_payloads DEPENDS ${install_payload_zips})
korv_updater_with_archive(no_installer ${install_payloads}/no_installer.zip)
korv_updater_with_archive(bad_installer ${install_payloads}/bad_installer.zip)
korv_updater_with_archive(big ${install_payloads}/big.zip)
korv_updater_with_archive(names ${install_payloads}/names.zip)
# Test builds with the step hook of helper/install_stops.cpp (KORV_STOP_AT, KORV_THROW_AT).
korv_updater_with_archive(stops_sample ${install_payloads}/sample.zip)
korv_updater_with_archive(stops_big ${install_payloads}/big.zip)
set(install_updaters updater_no_installer updater_bad_installer updater_big updater_names
    updater_stops_sample updater_stops_big)
foreach(updater ${install_updaters})
  add_dependencies(${updater} install_payloads)
endforeach()
add_library(korv_install_stops OBJECT helper/install_stops.cpp)
target_link_libraries(korv_install_stops PUBLIC korv_app)
foreach(updater updater_stops_sample updater_stops_big)
  target_link_libraries(${updater} PRIVATE korv_install_stops)
endforeach()

set(updaters ${CMAKE_BINARY_DIR}/updaters)
korv_tampered_updater(updater_corrupt_exe KorvalinthUpdate ${updaters}/corrupt_exe/KorvalinthUpdate.exe
                      corrupt-entry Korvalinth.exe)
korv_tampered_updater(updater_corrupt_data KorvalinthUpdate ${updaters}/corrupt_data/KorvalinthUpdate.exe
                      corrupt-entry Data/materials.csv)
korv_tampered_updater(updater_corrupt_last KorvalinthUpdate ${updaters}/corrupt_last/KorvalinthUpdate.exe
                      corrupt-entry Help/readme.txt)
korv_tampered_updater(updater_broken_archive KorvalinthUpdate ${updaters}/broken_archive/KorvalinthUpdate.exe
                      break-archive)
korv_tampered_updater(updater_no_archive KorvalinthUpdate ${updaters}/no_archive/KorvalinthUpdate.exe
                      drop-archive)

add_custom_target(install_case_programs ALL DEPENDS korvinstall ${install_updaters}
  updater_corrupt_exe updater_corrupt_data updater_corrupt_last updater_broken_archive updater_no_archive
  sample_korvalinth_old e2e_programs)

execute_process(COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/install_cases.py --list
  OUTPUT_VARIABLE install_cases OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE listed)
if(NOT listed EQUAL 0)
  message(FATAL_ERROR "tests/e2e/install_cases.py --list failed")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/install_cases.py)
string(REPLACE "\n" ";" install_cases "${install_cases}")
foreach(case ${install_cases})
  korv_wine_test(e2e_${case} ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/install_cases.py
                 --build ${CMAKE_BINARY_DIR} --updater $<TARGET_FILE:KorvalinthUpdate> ${case}
                 TIMEOUT 300 COST 40)
endforeach()

# The manifest embedded in the built program asks for administrator rights (Program Files, the
# driver installer). Read from the executable's resources; needs no Wine.
add_test(NAME e2e_manifest_requires_administrator
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/manifest_level.py
          $<TARGET_FILE:KorvalinthUpdate> requireAdministrator)
set_tests_properties(e2e_manifest_requires_administrator PROPERTIES LABELS no_wine)
