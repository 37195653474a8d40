# cmake -DTABLE=<windows_zones.tsv> -DOUTPUT=<file.cpp> -P windows_zones.cmake
# Makes the program's table of Windows zone names and the zone each stands
# for, sorted by the Windows name, from the CLDR's table as the Windows build's
# dependencies extracted it.
file(STRINGS "${TABLE}" lines)
list(SORT lines)
set(entries "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([^\t\"\\\\]+)\t([^\t\"\\\\]+)$")
    message(FATAL_ERROR "windows_zones.cmake: a line of ${TABLE} is not \"name<TAB>zone\": ${line}")
  endif()
  string(APPEND entries "    {\"${CMAKE_MATCH_1}\", \"${CMAKE_MATCH_2}\"},\n")
endforeach()
file(WRITE "${OUTPUT}.new" "// Made by cmake/windows_zones.cmake from the Unicode CLDR's windowsZones table.
#include \"windows_zone_names.h\"

namespace tawnlit {

namespace {

constexpr WindowsZoneName table[] = {
${entries}};

}  // namespace

const std::span<const WindowsZoneName> windows_zone_names{table};

}  // namespace tawnlit
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
