# Writes the upcase table of the tool's case comparison (cli/ntfs_upcase.cc):
# for every UTF-16 unit that has a simple uppercase mapping inside the Basic
# Multilingual Plane, the unit and that mapping, as NTFS compares names.
# Run as a script: cmake -DINPUT=UnicodeData.txt -DOUTPUT=file.inc -P this
file(STRINGS "${INPUT}" lines
     REGEX "^[0-9A-F]+;[^;]*;[^;]*;[^;]*;[^;]*;[^;]*;[^;]*;[^;]*;[^;]*;[^;]*;[^;]*;[^;]*;[0-9A-F]+;")
set(text "// Generated from UnicodeData.txt by cmake/UpcaseTable.cmake; do not edit.\n")
set(count 0)
foreach(line IN LISTS lines)
  string(REGEX MATCH "^([0-9A-F]+);[^;]*;[^;]*;[^;]*;[^;]*;[^;]*;[^;]*;[^;]*;[^;]*;[^;]*;[^;]*;[^;]*;([0-9A-F]+);"
         unused "${line}")
  set(from "${CMAKE_MATCH_1}")
  set(to "${CMAKE_MATCH_2}")
  string(LENGTH "${from}" fromLength)
  string(LENGTH "${to}" toLength)
  # A unit is one code point of at most four hex digits.
  if(fromLength LESS_EQUAL 4 AND toLength LESS_EQUAL 4)
    string(APPEND text "{0x${from}, 0x${to}},\n")
    math(EXPR count "${count} + 1")
  endif()
endforeach()
if(count LESS 1000)
  message(FATAL_ERROR "${INPUT}: only ${count} uppercase mappings found")
endif()
file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
