# Runs last in the install: writes COMMIT (the commit the files were built
# from, "+ uncommitted changes" when the checkout differed from it) and
# SHA256SUMS (every file installed before it, in "sha256sum -c" form, sorted
# by path). MORV_SOURCE_DIR is set by the install rule before this one.
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

set(commit "unknown")
find_program(git git)
if(git)
  execute_process(COMMAND ${git} -C ${MORV_SOURCE_DIR} rev-parse HEAD
                  OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc
                  ERROR_QUIET)
  if(rc EQUAL 0)
    set(commit ${head})
    execute_process(COMMAND ${git} -C ${MORV_SOURCE_DIR} status --porcelain --untracked-files=no
                    OUTPUT_VARIABLE changes RESULT_VARIABLE rc ERROR_QUIET)
    if(NOT rc EQUAL 0 OR NOT changes STREQUAL "")
      string(APPEND commit " + uncommitted changes")
    endif()
  endif()
endif()
message(STATUS "Installing: ${root}/COMMIT (${commit})")
file(WRITE "${root}/COMMIT" "${commit}\n")
# Modes as install() gives its files, whatever the umask: they go into the zip.
file(CHMOD "${root}/COMMIT" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${root}/COMMIT")

set(paths "")
foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  file(RELATIVE_PATH path "${root}" "${file}")
  list(APPEND paths "${path}")
endforeach()
list(REMOVE_ITEM paths SHA256SUMS)
list(REMOVE_DUPLICATES paths)
list(SORT paths)
set(sums "")
foreach(path IN LISTS paths)
  file(SHA256 "${root}/${path}" hash)
  string(APPEND sums "${hash}  ${path}\n")
endforeach()
message(STATUS "Installing: ${root}/SHA256SUMS")
file(WRITE "${root}/SHA256SUMS" "${sums}")
file(CHMOD "${root}/SHA256SUMS" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${root}/SHA256SUMS")
