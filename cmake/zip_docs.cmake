# cmake -DSOURCE=file.md -DOUTPUT=file.md -DAT_TOP=ON|OFF -P zip_docs.cmake
# cmake -DMANDOC=mandoc -DSOURCE=page.1 -DOUTPUT=page.html -P zip_docs.cmake
#
# A man page as the Windows zip holds it: HTML that mandoc makes from the
# mdoc source, which any browser shows.
#
# A Markdown page of the source tree as the Windows zip holds it: in the
# one folder docs\ beside the programs, with CR LF line ends. Its links are
# made to lead to what the zip holds there: the man pages as NAME.html
# beside it, LICENSE and CHANGELOG.md one folder up, the other pages beside
# it. A link to a contributor's page, which the zip does not hold
# (CONTRIBUTING.md, docs/ARCHITECTURE.md, bench/README.md), keeps its text
# only. AT_TOP tells whether SOURCE is at the top of the source tree (the
# README) or in docs/.
if(MANDOC)
  execute_process(COMMAND "${MANDOC}" -T html "${SOURCE}" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE "${OUTPUT}")
    message(FATAL_ERROR "mandoc -T html ${SOURCE} failed: ${status}")
  endif()
  return()
endif()

file(READ "${SOURCE}" content)
set(contributor "CONTRIBUTING\\.md|bench/README\\.md|docs/ARCHITECTURE\\.md|ARCHITECTURE\\.md|\\.\\./bench/README\\.md|\\.\\./CONTRIBUTING\\.md")
string(REGEX REPLACE "\\[([^]]*)\\]\\((${contributor})(#[^)]*)?\\)" "\\1" content "${content}")
string(REGEX REPLACE "\\]\\((\\.\\./)?man/([A-Za-z_.-]+)\\.[1-9]\\)" "](\\2.html)" content "${content}")
if(AT_TOP)
  string(REGEX REPLACE "\\]\\(docs/" "](" content "${content}")
  string(REGEX REPLACE "\\]\\((LICENSE|CHANGELOG\\.md)\\)" "](../\\1)" content "${content}")
else()
  string(REGEX REPLACE "\\]\\(\\.\\./README\\.md" "](README.md" content "${content}")
endif()
string(REPLACE "\r\n" "\n" content "${content}")
string(REPLACE "\n" "\r\n" content "${content}")
file(WRITE "${OUTPUT}" "${content}")
