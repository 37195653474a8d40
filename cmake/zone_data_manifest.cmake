# cmake -DFOLDER=<tzdata folder> -P zone_data_manifest.cmake
# Writes <folder>/MANIFEST: one line per file of the folder, "SHA-256 size
# name", so that the program loads only the zone data it was built with.
if(NOT DEFINED FOLDER OR NOT IS_DIRECTORY "${FOLDER}")
  message(FATAL_ERROR "zone_data_manifest.cmake: FOLDER is not a folder: ${FOLDER}")
endif()
file(GLOB names RELATIVE "${FOLDER}" "${FOLDER}/*")
list(REMOVE_ITEM names MANIFEST)
list(SORT names)
set(manifest "")
foreach(name IN LISTS names)
  if(IS_DIRECTORY "${FOLDER}/${name}")
    continue()
  endif()
  file(SHA256 "${FOLDER}/${name}" digest)
  file(SIZE "${FOLDER}/${name}" size)
  string(APPEND manifest "${digest} ${size} ${name}\n")
endforeach()
file(WRITE "${FOLDER}/MANIFEST" "${manifest}")
