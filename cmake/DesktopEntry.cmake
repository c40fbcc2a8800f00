# Script mode: writes OUTPUT, the menu entry's template TEMPLATE with its
# @TALPEX_ENTRY_TEXTS@ line replaced by the entry's words in every language
# of the program's text tables (TABLES, a folder of <language>.json): the
# English line first, then one Key[language]= line per other table, for
# GenericName and Comment. The install's own places (@TALPEX_PROGRAM@) are
# kept for install time. A table that lacks a text fails the build.
set(_fields "GenericName=desktopEntryGenericName" "Comment=desktopEntryComment")

file(GLOB _tables ${TABLES}/*.json)
list(FILTER _tables EXCLUDE REGEX "/node_names\\.json$")
list(SORT _tables)

# A localestring value: backslashes, line breaks and tabs written as the
# entry's escapes, so that one text stays one line.
function(_entry_value json key out)
  string(JSON value ERROR_VARIABLE error GET "${json}" ${key})
  if(error)
    message(FATAL_ERROR "${CURRENT_TABLE}: no text ${key} for the menu entry (${error})")
  endif()
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  string(REPLACE "\t" "\\t" value "${value}")
  string(REPLACE "\r" "\\r" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

set(_lines "")
foreach(field ${_fields})
  string(REPLACE "=" ";" field "${field}")
  list(GET field 0 name)
  list(GET field 1 key)
  set(CURRENT_TABLE ${TABLES}/en.json)
  file(READ ${CURRENT_TABLE} json)
  _entry_value("${json}" ${key} english)
  list(APPEND _lines "${name}=${english}")
  foreach(CURRENT_TABLE ${_tables})
    get_filename_component(language ${CURRENT_TABLE} NAME_WE)
    if(language STREQUAL "en")
      continue()
    endif()
    file(READ ${CURRENT_TABLE} json)
    _entry_value("${json}" ${key} text)
    list(APPEND _lines "${name}[${language}]=${text}")
  endforeach()
endforeach()
list(JOIN _lines "\n" TALPEX_ENTRY_TEXTS)
set(TALPEX_PROGRAM "@TALPEX_PROGRAM@")
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
