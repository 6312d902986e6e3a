# Writes OUTPUT, the completion file for SHELL (bash, zsh or fish): the paragraph of shell/qop.SHELL
# that begins with "# Tab completion", up to the blank line after it. Each shell loads such a file by
# itself, from where a package installs it, the first time qop is completed: the package's users need
# no set-up line for completion, and the code is the one that `qop --init` prints.
file(READ "${SOURCE_DIR}/shell/qop.${SHELL}" text)
string(FIND "${text}" "\n# Tab completion" start)
if(start EQUAL -1)
  message(FATAL_ERROR "shell/qop.${SHELL} has no paragraph beginning with \"# Tab completion\"")
endif()
math(EXPR start "${start} + 1")
string(SUBSTRING "${text}" ${start} -1 body)
string(FIND "${body}" "\n\n" end)
if(NOT end EQUAL -1)
  math(EXPR end "${end} + 1")
  string(SUBSTRING "${body}" 0 ${end} body)
endif()
set(head "# Completion for qop, made from shell/qop.${SHELL} (which `qop --init ${SHELL}` prints).\n")
if(SHELL STREQUAL "zsh")
  # The file is the body of _qop, autoloaded through its #compdef line: it defines the function and
  # runs it; the compdef call that the set-up line needs has no place here.
  string(REGEX REPLACE "[^\n]*compdef _qop qop[^\n]*\n" "" body "${body}")
  set(text "#compdef qop\n${head}${body}\n_qop \"$@\"\n")
else()
  set(text "${head}${body}")
endif()
file(WRITE "${OUTPUT}.tmp" "${text}")
configure_file("${OUTPUT}.tmp" "${OUTPUT}" COPYONLY)
