# CPack's script for the release ZIP (External generator): zips the staged
# install tree so that the same files give the same bytes on any machine,
# which CMake's own ZIP generator does not promise (it stores the builder's
# user and group ids and the order in which the folders list their files).
#
# Every entry is dated SOURCE_DATE_EPOCH (default: the time of the commit
# checked out), entries are in byte order of their paths below one top
# folder CPACK_PACKAGE_FILE_NAME, with no folder entries, no extra fields
# (zip -X: no owner, no Unix times) and DOS times in UTC.
set(top "${CPACK_TEMPORARY_DIRECTORY}")
get_filename_component(parent "${top}" DIRECTORY)
get_filename_component(folder "${top}" NAME)
if(NOT folder STREQUAL CPACK_PACKAGE_FILE_NAME)
  message(FATAL_ERROR "CPack staged the package in ${top}, not in a folder ${CPACK_PACKAGE_FILE_NAME}")
endif()
if(NOT CPACK_MORV_ZIP)
  message(FATAL_ERROR "zip is not installed (tools/ensure-packages.sh windows installs it)")
endif()

set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(epoch STREQUAL "")
  execute_process(COMMAND git -C "${CPACK_MORV_SOURCE_DIR}" log -1 --format=%ct
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "No SOURCE_DATE_EPOCH and no commit time from git in ${CPACK_MORV_SOURCE_DIR}")
  endif()
endif()
if(NOT epoch MATCHES "^[0-9]+$" OR epoch LESS 315532800)
  # A zip entry's DOS date cannot be earlier than 1980.
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is not a time since 1980: \"${epoch}\"")
endif()

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${parent}" "${top}/*")
list(SORT files)
string(REPLACE ";" "\n" list "${files}")
file(WRITE "${CPACK_TOPLEVEL_DIRECTORY}/zip-list.txt" "${list}\n")
execute_process(COMMAND touch -d @${epoch} ${files} WORKING_DIRECTORY "${parent}"
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "touch failed in ${parent}")
endif()

set(zip "${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.zip")
file(REMOVE "${zip}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC LC_ALL=C
                        ${CPACK_MORV_ZIP} -X -D -q "${zip}" -@
                WORKING_DIRECTORY "${parent}"
                INPUT_FILE "${CPACK_TOPLEVEL_DIRECTORY}/zip-list.txt"
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "zip failed (${rc}) for ${zip}")
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES "${zip}")
