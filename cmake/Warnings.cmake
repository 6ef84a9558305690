# Strict warnings for the project's own targets; third-party code is never compiled with these.
function(corvane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wformat=2
                                           -Wno-missing-field-initializers)
  if(CORVANE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# A test program's own sources: in optimised builds they compile at -O1, which takes about half
# the time of -O2 on GoogleTest's and Qt Test's macros; the code under test keeps the build's
# optimisation, as it lives in the libraries the program links.
function(corvane_test_program target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-O1>)
endfunction()
