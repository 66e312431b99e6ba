# cmake -P check.cmake with XGETTEXT MSGFMT MSGCMP SOURCE_DIR SOURCES (a file
# naming one source a line) POT PO MO: extracts the marked texts into POT,
# fails unless PO translates every one of them (none fuzzy or empty) and
# holds no other, then compiles PO into MO.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what}:\n${out}${err}")
  endif()
  set(run_output "${out}${err}" PARENT_SCOPE)
endfunction()

file(STRINGS ${SOURCES} sources)
set(relative)
foreach(source IN LISTS sources)
  file(RELATIVE_PATH path ${SOURCE_DIR} ${source})
  list(APPEND relative ${path})
endforeach()
get_filename_component(pot_dir ${POT} DIRECTORY)
file(MAKE_DIRECTORY ${pot_dir})
# Only the keywords of this code: platform::Tr / Translate / N_, and the
# field table's columns Label(text), MainLine(n, text), DetailLine(n, text).
run("xgettext failed" ${XGETTEXT} --language=C++ --from-code=UTF-8 --keyword
    --keyword=Tr --keyword=Translate --keyword=N_ --keyword=Label:1 --keyword=MainLine:2
    --keyword=DetailLine:2 --add-location=file --sort-output --package-name=tessera
    --directory=${SOURCE_DIR} --output=${POT} ${relative})

# Every marked text translated: msgcmp counts an empty or fuzzy entry as missing.
execute_process(COMMAND ${MSGCMP} ${PO} ${POT} RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PO} lacks the translation of a text the sources mark, or has one "
                      "fuzzy or empty; add or finish it:\n${err}")
endif()
# And nothing the sources no longer mark (a text changed in the code leaves
# its old entry behind, which would no longer be checked).
execute_process(COMMAND ${MSGCMP} --use-untranslated ${POT} ${PO} RESULT_VARIABLE status
                ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PO} holds texts no source marks any more; remove them:\n${err}")
endif()
get_filename_component(mo_dir ${MO} DIRECTORY)
file(MAKE_DIRECTORY ${mo_dir})
run("msgfmt refused ${PO}" ${MSGFMT} --check --statistics --output-file=${MO}.part ${PO})
if(run_output MATCHES "fuzzy|untranslated")
  file(REMOVE ${MO}.part)
  message(FATAL_ERROR "${PO}: ${run_output}")
endif()
file(RENAME ${MO}.part ${MO})
