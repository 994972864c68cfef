# Warnings are errors on our own code (not on third-party test frameworks).
function(odflash_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# The product code carries no exceptions and no run-time type information.
function(odflash_product_code target)
  odflash_warnings(${target})
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions>)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()
